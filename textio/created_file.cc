#include "textio/created_file.h"

#include "platform/os_error.h"

namespace pm::textio {
namespace {

std::string DirectoryPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string WithoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

bool InTempDir(platform::Env& env, const std::string& path) {
  return WithoutTrailingSlashes(DirectoryPart(path)) == WithoutTrailingSlashes(platform::TempDir(env));
}

std::unique_ptr<platform::File> CreateReplacing(platform::Env& env, const std::string& path, int* os_code) {
  platform::OpenOptions options;
  options.read = true;
  options.write = true;
  options.create = true;
  options.truncate = true;
  options.lock = platform::LockMode::kExclusive;
  if (InTempDir(env, path)) {
    // A missing file is fine; anything left makes O_EXCL fail. A file that
    // is held (open by a table or a reader, here or in another process) is
    // not replaced: the creation fails with the erase's code 32.
    if (env.Remove(path) == platform::kOsLockHeld) {
      *os_code = platform::kOsLockHeld;
      return nullptr;
    }
    options.exclusive_create = true;
    options.no_follow = true;
    options.mode = 0600;
  }
  return env.Open(path, options, os_code);
}

}  // namespace pm::textio
