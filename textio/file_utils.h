// Plain file operations under the names the run driver calls them by:
// existence test, erase, memo write, numbered file handles, byte copy. None
// of them reports a failure except SYS_COPYFILE; they return failure values
// and record the OS code as the last file error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/failures.h"
#include "platform/env.h"

namespace pm::textio {

class FileUtils {
 public:
  FileUtils(platform::Env& env, Failures& failures);
  ~FileUtils();  // closes every handle still open

  bool FILE_(const std::string& name);
  bool MEMOWRIT(const std::string& name, const std::string& text);
  int FERASE(const std::string& name);
  int FOPEN(const std::string& name, int mode = 0);
  // Returns the new position; -1 when the target lies before the start (the
  // position stays) or the handle names no file.
  std::int64_t FSEEK(int handle, std::int64_t offset, int origin = 0);
  // Reads at most count bytes, and never more than buffer already holds,
  // into the front of buffer. Returns the number read.
  std::int64_t FREAD(int handle, std::string& buffer, std::int64_t count);
  std::int64_t FWRITE(int handle, const std::string& text, std::optional<std::int64_t> count = std::nullopt);
  bool FCLOSE(int handle);
  // Returns true on success (the operation gives "nothing"), false on failure.
  bool SYS_COPYFILE(const std::string& source, const std::string& target);
  // The copy step's joining of two files: a up to its final 0x1A, then b up
  // to its final 0x1A, then one 0x1A, less the last tail_cut bytes of the
  // whole, into target. A file without 0x1A is taken whole; a 0x1A before
  // the final one is data (a text-mode copy would stop there and silently
  // drop the rest).
  // The target appears only whole: the bytes go to a working file beside it
  // (target + ".part"), every write checked, and that file takes the
  // target's name once complete. An earlier target is replaced only then;
  // one held by another opener stays as it was (32).
  // Reports nothing: false, last_error() set, no working file left and no
  // new target, when any step fails.
  bool JoinTextFiles(const std::string& a, const std::string& b, const std::string& target,
                     std::uint64_t tail_cut = 0);

  int last_error() const { return last_error_; }

 private:
  platform::File* Find(int handle);  // null (last error 6) for a bad handle

  platform::Env& env_;
  Failures& failures_;
  std::map<int, std::unique_ptr<platform::File>> handles_;
  int next_handle_ = 5;
  int last_error_ = 0;
};

}  // namespace pm::textio
