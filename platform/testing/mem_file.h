// The files of MemEnv. Internal to the in-memory environment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace pm::platform {

// One file's contents and locks, shared by every handle open on it. A
// removed file lives on for the handles still open, as on POSIX.
struct MemFileState {
  std::string data;
  int shared_locks = 0;
  bool exclusive_lock = false;
  bool read_only = false;
  // The last-write stamp: the value of the environment's write counter at
  // the file's last change (creation, write, truncation).
  std::shared_ptr<std::int64_t> write_counter;
  std::int64_t written = 0;

  void Touch() {
    if (write_counter) written = ++*write_counter;
  }

  // Whether a new opener asking for lock must be refused (code 32).
  bool LockConflicts(LockMode lock) const;
  // Whether any opener holds a lock: the file can then be neither removed
  // nor truncated by an open (code 32).
  bool Held() const { return exclusive_lock || shared_locks > 0; }
};

// A handle on state; takes the lock (the caller checked LockConflicts).
std::unique_ptr<File> OpenMemFile(std::shared_ptr<MemFileState> state, const OpenOptions& options);

}  // namespace pm::platform
