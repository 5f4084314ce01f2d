#include "textio/file_utils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <optional>

#include "platform/os_error.h"
#include "textio/created_file.h"
#include "textio/text_failures.h"

namespace pm::textio {
namespace {

constexpr char kEndByte = 0x1A;
constexpr std::size_t kCopyBlock = 8192;
constexpr int kInvalidArgument = EINVAL;  // an OS code outside the mapped table

// FOPEN's mode: the low two bits choose read (0), write (1) or both (2).
platform::OpenOptions HandleOpenOptions(int mode) {
  platform::OpenOptions options;
  switch (mode & 3) {
    case 1:
      options.read = false;
      options.write = true;
      break;
    case 2:
      options.write = true;
      break;
    default:
      break;
  }
  options.lock = platform::LockMode::kNone;  // others may read and write too
  return options;
}

platform::OpenOptions SharedRead() {
  platform::OpenOptions options;
  options.lock = platform::LockMode::kNone;
  return options;
}

// Copies the bytes of in up to its final end byte (the last 0x1A in the
// file; all of it when it holds none) to out. A 0x1A before that one is data
// (a label may hold it) and is copied. False on a read, seek or write
// failure (*os_code then holds its code).
bool CopyUpToFinalEndByte(platform::File& in, platform::File& out, int* os_code) {
  std::array<char, kCopyBlock> block;
  // First pass: where the final end byte stands.
  std::uint64_t size = 0;
  std::optional<std::uint64_t> end_byte;
  for (;;) {
    const platform::IoResult r = in.Read(block.data(), block.size());
    if (!r.ok()) {
      *os_code = r.os_code;
      return false;
    }
    if (r.bytes == 0) break;
    const char* begin = block.data();
    const auto last = std::find(std::make_reverse_iterator(begin + r.bytes), std::make_reverse_iterator(begin),
                                kEndByte);
    if (last.base() != begin) end_byte = size + static_cast<std::uint64_t>(last.base() - 1 - begin);
    size += r.bytes;
  }
  std::uint64_t left = end_byte.value_or(size);
  if (in.Seek(0, platform::Whence::kStart) != 0) {
    *os_code = platform::kOsIoError;
    return false;
  }
  while (left > 0) {
    const platform::IoResult r = in.Read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
    if (!r.ok() || r.bytes == 0) {
      *os_code = r.ok() ? platform::kOsIoError : r.os_code;  // the file shrank meanwhile
      return false;
    }
    const platform::IoResult w = out.Write(block.data(), r.bytes);
    if (!w.ok() || w.bytes != r.bytes) {
      *os_code = w.ok() ? platform::kOsDiskFull : w.os_code;  // a short write: no room left
      return false;
    }
    left -= r.bytes;
  }
  return true;
}

}  // namespace

FileUtils::FileUtils(platform::Env& env, Failures& failures) : env_(env), failures_(failures) {}

FileUtils::~FileUtils() {
  for (auto& [handle, file] : handles_) file->Close();
}

bool FileUtils::FILE_(const std::string& name) {
  ActiveOperation op(failures_.stack(), "FILE");
  if (name.empty()) return false;
  // With wildcards every match counts: a directory or a hidden file that
  // sorts first must not hide a plain file that matches too.
  const auto plain = [](const platform::FindEntry& e) { return !e.is_directory && !e.is_hidden && !e.is_system; };
  const auto entries = env_.FindAll(name);
  return std::any_of(entries.begin(), entries.end(), plain);
}

bool FileUtils::MEMOWRIT(const std::string& name, const std::string& text) {
  ActiveOperation op(failures_.stack(), "MEMOWRIT");
  int os_code = 0;
  auto file = CreateReplacing(env_, name, &os_code);
  if (!file) {
    last_error_ = os_code;
    return false;
  }
  platform::IoResult r = file->Write(text.data(), text.size());
  const bool complete = r.ok() && r.bytes == text.size();
  if (complete) r = file->Write(&kEndByte, 1);
  const int close_code = file->Close();
  last_error_ = !r.ok() ? r.os_code : close_code;
  return complete;
}

int FileUtils::FERASE(const std::string& name) {
  ActiveOperation op(failures_.stack(), "FERASE");
  last_error_ = env_.Remove(name);
  return last_error_ == 0 ? 0 : -1;
}

int FileUtils::FOPEN(const std::string& name, int mode) {
  int os_code = 0;
  auto file = env_.Open(name, HandleOpenOptions(mode), &os_code);
  last_error_ = os_code;
  if (!file) return -1;
  const int handle = next_handle_++;
  handles_.emplace(handle, std::move(file));
  return handle;
}

platform::File* FileUtils::Find(int handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    last_error_ = 6;  // bad handle
    return nullptr;
  }
  return it->second.get();
}

std::int64_t FileUtils::FSEEK(int handle, std::int64_t offset, int origin) {
  platform::File* file = Find(handle);
  if (!file) return -1;
  const platform::Whence whence =
      origin == 1 ? platform::Whence::kCurrent : origin == 2 ? platform::Whence::kEnd : platform::Whence::kStart;
  const std::int64_t position = file->Seek(offset, whence);
  // A target before the start leaves the position where it was.
  last_error_ = position < 0 ? kInvalidArgument : 0;
  return position;
}

std::int64_t FileUtils::FREAD(int handle, std::string& buffer, std::int64_t count) {
  platform::File* file = Find(handle);
  if (!file || count <= 0) return 0;
  const auto wanted = std::min(static_cast<std::size_t>(count), buffer.size());
  std::size_t done = 0;
  while (done < wanted) {
    const platform::IoResult r = file->Read(buffer.data() + done, wanted - done);
    done += r.bytes;
    last_error_ = r.os_code;
    if (!r.ok() || r.bytes == 0) break;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t FileUtils::FWRITE(int handle, const std::string& text, std::optional<std::int64_t> count) {
  platform::File* file = Find(handle);
  if (!file) return 0;
  std::size_t n = text.size();
  if (count) n = *count <= 0 ? 0 : std::min(n, static_cast<std::size_t>(*count));
  if (n == 0) {
    // Nothing to write: the file ends at the position.
    last_error_ = file->Truncate(static_cast<std::uint64_t>(file->Position()));
    return 0;
  }
  const platform::IoResult r = file->Write(text.data(), n);
  last_error_ = r.os_code;
  return static_cast<std::int64_t>(r.bytes);
}

bool FileUtils::FCLOSE(int handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    last_error_ = 6;
    return false;
  }
  last_error_ = it->second->Close();
  handles_.erase(it);
  return last_error_ == 0;
}

bool FileUtils::SYS_COPYFILE(const std::string& source, const std::string& target) {
  ActiveOperation op(failures_.stack(), "SYS_COPYFILE");
  int os_code = 0;
  table::RetriedFailure failure(failures_);
  std::unique_ptr<platform::File> in;
  while (!(in = env_.Open(source, SharedRead(), &os_code))) {
    last_error_ = os_code;
    if (!failure.Raise(kCopySourceOpen, {{}, source, os_code})) return false;
  }
  std::unique_ptr<platform::File> out;
  while (!(out = CreateReplacing(env_, target, &os_code))) {
    last_error_ = os_code;
    if (!failure.Raise(kCopyTargetCreate, {{}, target, os_code})) return false;
  }
  bool complete = true;
  std::array<char, kCopyBlock> block;
  for (;;) {
    const platform::IoResult r = in->Read(block.data(), block.size());
    if (r.bytes == 0) {
      if (!r.ok()) complete = false;
      break;
    }
    std::size_t written = 0;
    for (;;) {
      const platform::IoResult w = out->Write(block.data() + written, r.bytes - written);
      written += w.bytes;
      if (written == r.bytes) break;
      last_error_ = w.os_code;
      if (!failure.Raise(kCopyBlockWrite, {{}, target, w.os_code})) {
        complete = false;  // the block stays as far as it was written
        break;
      }
    }
  }
  out->Close();
  in->Close();
  if (complete) last_error_ = 0;
  return complete;
}

bool FileUtils::JoinTextFiles(const std::string& a, const std::string& b, const std::string& target,
                              std::uint64_t tail_cut) {
  int os_code = 0;
  auto first = env_.Open(a, SharedRead(), &os_code);
  auto second = first ? env_.Open(b, SharedRead(), &os_code) : nullptr;
  if (!second) {
    last_error_ = os_code;
    return false;
  }
  // The working file is new and ours alone. One left by a run that was
  // killed half-way is erased first; one that another run holds while it
  // joins is left to it (32).
  const std::string part = target + ".part";
  platform::OpenOptions options;
  options.write = true;
  options.create = true;
  options.exclusive_create = true;
  options.no_follow = true;
  options.lock = platform::LockMode::kExclusive;
  auto out = env_.Open(part, options, &os_code);
  if (!out && os_code == platform::kOsExists) {
    const int removed = env_.Remove(part);
    out = removed == 0 ? env_.Open(part, options, &os_code) : nullptr;
    if (removed != 0) os_code = removed;
  }
  if (!out) {
    last_error_ = os_code;
    return false;
  }
  bool ok = CopyUpToFinalEndByte(*first, *out, &os_code) && CopyUpToFinalEndByte(*second, *out, &os_code);
  if (ok) {
    const platform::IoResult w = out->Write(&kEndByte, 1);
    ok = w.ok() && w.bytes == 1;
    if (!ok) os_code = w.ok() ? platform::kOsDiskFull : w.os_code;
  }
  if (ok && tail_cut > 0) {
    const auto size = static_cast<std::uint64_t>(out->Position());
    os_code = out->Truncate(size > tail_cut ? size - tail_cut : 0);
    ok = os_code == 0;
  }
  const int close_code = out->Close();
  if (ok && close_code != 0) {
    ok = false;
    os_code = close_code;
  }
  first->Close();
  second->Close();
  if (ok) {
    // Only now does an earlier target go; one that cannot go stays whole.
    const int removed = env_.Remove(target);
    if (removed != 0 && removed != platform::kOsNotFound) {
      ok = false;
      os_code = removed;
    }
  }
  if (ok) {
    os_code = env_.Rename(part, target);
    ok = os_code == 0;
  }
  if (!ok) env_.Remove(part);
  last_error_ = ok ? 0 : os_code;
  return ok;
}

}  // namespace pm::textio
