/*
 * Implements file handles over bytes in memory. Each handle has its own position, access rights
 * and lock mode, while the data and the lock counts sit in a MemFileState shared by the handles of
 * one file, so a write through one is seen by the next read through another. The constructor takes
 * the lock without testing it: the caller must ask LockConflicts first, as MemEnv::Open does.
 * Close returns the lock and drops the state, and a null state marks the handle as closed from
 * then on.
 */
#include "platform/testing/mem_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace pm::platform {

bool MemFileState::LockConflicts(LockMode lock) const {
  switch (lock) {
    case LockMode::kNone:
      return false;  // locks are advisory: an unlocked open is never stopped
    case LockMode::kShared:
      return exclusive_lock;
    case LockMode::kExclusive:
      return exclusive_lock || shared_locks > 0;
  }
  return false;
}

namespace {

class MemFile final : public File {
 public:
  // With neither read nor write asked for, the handle can read; with write alone it cannot.
  MemFile(std::shared_ptr<MemFileState> state, const OpenOptions& o)
      : state_(std::move(state)), lock_(o.lock), can_read_(o.read || !o.write), can_write_(o.write) {
    if (lock_ == LockMode::kExclusive) state_->exclusive_lock = true;
    if (lock_ == LockMode::kShared) ++state_->shared_locks;
  }
  ~MemFile() override { Close(); }
  // A copy would give the same lock back a second time and leave shared_locks one too low.
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  IoResult Read(void* buf, std::size_t n) override {
    IoResult r = ReadAt(pos_, buf, n);
    // A failed read reports 0 bytes, so the position stays where it was.
    pos_ += r.bytes;
    return r;
  }
  IoResult Write(const void* buf, std::size_t n) override {
    IoResult r = WriteAt(pos_, buf, n);
    pos_ += r.bytes;
    return r;
  }

  IoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    if (!state_ || !can_read_) return IoResult{0, kOsBadHandle};
    const std::string& d = state_->data;
    // Reading at or past the end yields no bytes and is not an error. The test also keeps the
    // subtraction below from wrapping.
    if (offset >= d.size()) return IoResult{};
    // With 10 bytes of data, a read of 8 at offset 7 gets 3.
    const std::size_t got = std::min<std::uint64_t>(n, d.size() - offset);
    std::memcpy(buf, d.data() + offset, got);
    return IoResult{got, kOsOk};
  }

  IoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!state_ || !can_write_) return IoResult{0, kOsBadHandle};
    // Returns before the resize, so an empty write past the end does not lengthen the file.
    if (n == 0) return IoResult{};
    std::string& d = state_->data;
    // Fills a gap with zeros: 2 bytes written at offset 6 of a 4-byte file make it 8 long, with
    // bytes 4 and 5 zero.
    if (d.size() < offset + n) d.resize(offset + n, '\0');
    std::memcpy(d.data() + offset, buf, n);
    state_->Touch();
    return IoResult{n, kOsOk};
  }

  std::int64_t Seek(std::int64_t offset, Whence whence) override {
    if (!state_) return -1;
    const std::int64_t base = whence == Whence::kStart     ? 0
                              : whence == Whence::kCurrent ? static_cast<std::int64_t>(pos_)
                                                           : static_cast<std::int64_t>(state_->data.size());
    const std::int64_t target = base + offset;
    // A refused seek leaves the position alone. A target past the end is accepted, and the file
    // grows only when something is written there.
    if (target < 0) return -1;
    pos_ = static_cast<std::uint64_t>(target);
    return target;
  }

  std::int64_t Position() const override { return state_ ? static_cast<std::int64_t>(pos_) : -1; }

  int Truncate(std::uint64_t size) override {
    if (!state_) return kOsBadHandle;
    if (!can_write_) return MapErrno(EINVAL);  // what ftruncate says on a read-only handle
    // Lengthens with zeros as well as cutting. Positions of open handles do not move, so one may
    // end up past the end.
    state_->data.resize(size, '\0');
    state_->Touch();
    return kOsOk;
  }

  std::int64_t Size(int* os_code) override {
    if (!state_) {
      *os_code = kOsBadHandle;
      return -1;
    }
    *os_code = kOsOk;
    return static_cast<std::int64_t>(state_->data.size());
  }

  int Sync() override { return state_ ? kOsOk : kOsBadHandle; }

  int Close() override {
    // Makes a second Close harmless, such as the destructor's after an explicit one: the lock is
    // given back once.
    if (!state_) return kOsOk;
    if (lock_ == LockMode::kExclusive) state_->exclusive_lock = false;
    if (lock_ == LockMode::kShared) --state_->shared_locks;
    // Comes last, because the lock fields released above live in the state.
    state_.reset();
    return kOsOk;
  }

 private:
  std::shared_ptr<MemFileState> state_;  // null once closed
  LockMode lock_;
  bool can_read_;
  bool can_write_;
  std::uint64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<File> OpenMemFile(std::shared_ptr<MemFileState> state, const OpenOptions& options) {
  return std::make_unique<MemFile>(std::move(state), options);
}

}  // namespace pm::platform
