/*
 * Keeps a small file system in three tables keyed by normalized path: file states, directories and
 * symbolic links. Open, Remove and Rename normalize the path, check its directory, then ask the
 * tables in an order that decides which error code wins. A file's state is shared between its
 * table entry and its open handles, so handles go on working after a rename. Commands are recorded
 * and passed to a hook, and a break is a flag that RaiseBreak sets and TakeBreak clears.
 */
#include "platform/testing/mem_env.h"

#include <algorithm>
#include <cerrno>

#include "platform/os_error.h"
#include "platform/testing/mem_file.h"
#include "platform/wildcard.h"

namespace pm::platform {

MemEnv::MemEnv() = default;
MemEnv::~MemEnv() = default;

// Makes one key of the spellings of a path: "./a/" becomes "a". The size tests keep "/" whole and
// let "./" end as ".". Dots inside the path are left alone.
std::string MemEnv::Normalize(const std::string& path) const {
  std::string p = path;
  while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string MemEnv::Resolve(const std::string& path) const {
  std::string p = path;
  // The limit ends a cycle: with a pointing to b and b to a, the loop stops after 8 hops and
  // returns a name that is still a link.
  for (int hops = 0; hops < 8; ++hops) {
    const auto link = links_.find(p);
    if (link == links_.end()) break;
    p = Normalize(link->second);
  }
  return p;
}

bool MemEnv::IsDirectory(const std::string& path) const {
  const std::string p = Resolve(Normalize(path));
  return p == "." || p == "/" || dirs_.count(p) > 0;
}

bool MemEnv::DirectoryExists(const std::string& path) { return IsDirectory(path); }

int MemEnv::CheckParent(const std::string& path) const {
  const std::string dir = DirectoryPart(path);
  // A name without a directory part lies in the current directory, which needs no entry in dirs_.
  if (dir.empty()) return kOsOk;
  return IsDirectory(dir) ? kOsOk : kOsPathNotFound;
}

std::unique_ptr<File> MemEnv::Open(const std::string& path, const OpenOptions& options,
                                   int* os_code) {
  const auto fail = [&](int code) -> std::unique_ptr<File> {
    *os_code = code;
    return nullptr;
  };
  std::string p = Normalize(path);
  if (const int code = CheckParent(p)) return fail(code);
  if (links_.count(p) > 0) {
    // A link counts as existing even when its target does not, as with O_CREAT and O_EXCL in
    // POSIX.
    if (options.exclusive_create) return fail(kOsExists);
    if (options.no_follow) return fail(MapErrno(ELOOP));
    p = Resolve(p);
    // The target may lie in another directory than the link, so its parent needs a check of its
    // own.
    if (const int code = CheckParent(p)) return fail(code);
  }
  const bool creating = options.create || options.exclusive_create;
  // A directory is refused for reading as well as for writing.
  if (dirs_.count(p) > 0) return fail(options.exclusive_create ? kOsExists : kOsAccessDenied);
  auto it = files_.find(p);
  if (it == files_.end()) {
    if (!creating) return fail(kOsNotFound);
    it = files_.emplace(p, std::make_shared<MemFileState>()).first;
    // All files made here share one counter, owned jointly with the environment.
    it->second->write_counter = write_counter_;
    it->second->Touch();
  } else {
    if (options.exclusive_create) return fail(kOsExists);
    if (options.write && it->second->read_only) return fail(kOsAccessDenied);
  }
  MemFileState& state = *it->second;
  // Tested before the truncation below, so an open refused for its lock leaves the data untouched.
  if (state.LockConflicts(options.lock)) return fail(kOsLockHeld);
  if (options.truncate && options.write) {
    if (state.Held()) return fail(kOsLockHeld);  // replacing a held file is refused
    state.data.clear();
    state.Touch();
  }
  *os_code = kOsOk;
  // The lock is taken here, in the handle's constructor, once nothing can refuse the open any
  // more.
  return OpenMemFile(it->second, options);
}

int MemEnv::Remove(const std::string& path) {
  const std::string p = Normalize(path);
  if (const int code = CheckParent(p)) return code;
  // Removes the link itself and leaves its target in place; hence the path is not resolved first.
  if (links_.erase(p) > 0) return kOsOk;
  if (dirs_.count(p) > 0) return kOsAccessDenied;
  const auto it = files_.find(p);
  if (it == files_.end()) return kOsNotFound;
  if (it->second->Held()) return kOsLockHeld;
  files_.erase(it);
  return kOsOk;
}

int MemEnv::Rename(const std::string& from, const std::string& to) {
  const std::string f = Normalize(from);
  const std::string t = Normalize(to);
  if (const int code = CheckParent(f)) return code;
  if (const int code = CheckParent(t)) return code;
  if (dirs_.count(f) > 0) return kOsAccessDenied;
  const auto it = files_.find(f);
  if (it == files_.end()) return kOsNotFound;
  // An existing target is never replaced, unlike with POSIX rename; renaming a file to its own
  // name fails here too.
  if (files_.count(t) > 0 || dirs_.count(t) > 0 || links_.count(t) > 0) return kOsExists;
  auto state = it->second;  // open handles keep the state, as POSIX keeps the inode
  files_.erase(it);
  files_.emplace(t, std::move(state));
  return kOsOk;
}

std::vector<FindEntry> MemEnv::FindAll(const std::string& pattern) {
  std::vector<FindEntry> found;
  const std::string p = Normalize(pattern);
  const std::string dir = DirectoryPart(p);
  const std::string name_pattern = NamePart(p);
  if (name_pattern.empty() || name_pattern == "." || name_pattern == "..") return found;
  if (!dir.empty() && !DirectoryExists(dir)) return found;
  // Resolved so that a pattern below a linked directory lists the files stored under the real one.
  // The current directory becomes an empty string, to match the parent of a plain name.
  std::string real_dir = dir.empty() ? "" : Resolve(Normalize(dir));
  if (real_dir == ".") real_dir.clear();
  const auto consider = [&](const std::string& full) {
    std::string parent = DirectoryPart(full);
    if (parent == ".") parent.clear();
    const std::string name = NamePart(full);
    if (parent != real_dir || !WildcardMatch(name_pattern, name)) return;
    // The name is the link's own, but kind, size and time come from what it points to.
    const std::string target = Resolve(full);
    FindEntry e;
    e.name = name;
    e.is_directory = dirs_.count(target) > 0;
    e.is_hidden = name[0] == '.';
    e.is_system = !e.is_directory && files_.count(target) == 0;  // a dangling link
    if (const auto file = files_.find(target); file != files_.end()) {
      e.size = file->second->data.size();
      e.write_time = file->second->written;
    }
    found.push_back(e);
  };
  for (const auto& [name, state] : files_) consider(name);
  for (const auto& name : dirs_) consider(name);
  for (const auto& [name, target] : links_) consider(name);
  // Each table is sorted by itself, but the three runs follow one another; FindFirst relies on the
  // order of the whole.
  std::sort(found.begin(), found.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return found;
}

std::optional<FindEntry> MemEnv::FindFirst(const std::string& pattern) {
  auto all = FindAll(pattern);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

CommandOutcome MemEnv::RunCommand(const std::string& command_line, const std::string& extra_path) {
  // Recorded before the hook runs, so the hook can find its own call in commands(), and a call
  // without a hook is listed too.
  commands_.push_back(CommandCall{command_line, extra_path, ignoring_break_});
  if (!command_hook_) return {CommandOutcome::End::kNotStarted, kOsNotFound};
  return command_hook_(command_line, extra_path);
}

std::optional<std::string> MemEnv::GetEnv(const std::string& name) {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

bool MemEnv::TakeBreak() {
  const bool was = break_;
  break_ = false;
  return was;
}

void MemEnv::RaiseBreak() {
  // A break raised while ignored is lost, not held back for later. One raised before
  // IgnoreBreak(true) stays pending.
  if (!ignoring_break_) break_ = true;
}

void MemEnv::CreateDir(const std::string& path) {
  // Walks upwards: "a/b/c" adds "a/b/c", then "a/b", then "a".
  for (std::string p = Normalize(path); !p.empty() && p != "." && p != "/"; p = DirectoryPart(p)) {
    dirs_.insert(p);
  }
}

void MemEnv::SetReadOnly(const std::string& path, bool read_only) {
  // A path with no file is passed over silently. Handles already open for writing can still write,
  // since only Open looks at read_only.
  const auto it = files_.find(Resolve(Normalize(path)));
  if (it != files_.end()) it->second->read_only = read_only;
}

void MemEnv::CreateSymlink(const std::string& link, const std::string& target) {
  // The target need not exist. It is stored as given, and Resolve normalizes it on use.
  links_[Normalize(link)] = target;
}

std::vector<std::string> MemEnv::FileNames() const {
  std::vector<std::string> names;
  for (const auto& [name, state] : files_) names.push_back(name);
  return names;
}

bool MemEnv::FileExists(const std::string& path) const {
  // True for a link that leads to a file, false for a directory or a dangling link.
  return files_.count(Resolve(Normalize(path))) > 0;
}

void MemEnv::SetExecutablePath(const std::string& path) {
  executable_path_ = path;
  executable_dir_ = DirectoryPart(path);
}

}  // namespace pm::platform
