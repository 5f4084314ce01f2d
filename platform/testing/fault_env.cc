/*
 * Makes chosen calls fail on a count instead of reaching the wrapped environment. The
 * environment's own calls and those of the files it opens first ask Hit, which counts the call and
 * returns a code to fail with, or 0 to go on. Counts and faults are kept per operation in the
 * FaultEnv, not per file, so the third write may come from a different file than the first two.
 */
#include "platform/testing/fault_env.h"

namespace pm::platform {
namespace {

// Keeps a reference to the FaultEnv for its counters. Seek, Position, Size and Close have no
// FaultOp and go straight to the base file.
class FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> base, FaultEnv& env) : base_(std::move(base)), env_(env) {}

  IoResult Read(void* buf, std::size_t n) override {
    if (const int code = env_.Hit(FaultOp::kRead)) return IoResult{0, code};
    return base_->Read(buf, n);
  }
  IoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    if (const int code = env_.Hit(FaultOp::kRead)) return IoResult{0, code};
    return base_->ReadAt(offset, buf, n);
  }
  IoResult Write(const void* buf, std::size_t n) override {
    if (const int code = env_.Hit(FaultOp::kWrite)) {
      // With partial writes, a failing write of 7 bytes puts 3 in the base file and reports 3
      // bytes along with the injected code.
      return Failed(code, env_.partial_writes() ? base_->Write(buf, n / 2) : IoResult{});
    }
    return base_->Write(buf, n);
  }
  IoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (const int code = env_.Hit(FaultOp::kWrite)) {
      return Failed(code, env_.partial_writes() ? base_->WriteAt(offset, buf, n / 2) : IoResult{});
    }
    return base_->WriteAt(offset, buf, n);
  }
  std::int64_t Seek(std::int64_t offset, Whence whence) override { return base_->Seek(offset, whence); }
  std::int64_t Position() const override { return base_->Position(); }
  int Truncate(std::uint64_t size) override {
    if (const int code = env_.Hit(FaultOp::kTruncate)) return code;
    return base_->Truncate(size);
  }
  std::int64_t Size(int* os_code) override { return base_->Size(os_code); }
  int Sync() override {
    if (const int code = env_.Hit(FaultOp::kSync)) return code;
    return base_->Sync();
  }
  int Close() override { return base_->Close(); }

 private:
  // Keeps the count of bytes that really went out, but the injected code replaces whatever the
  // base write returned.
  static IoResult Failed(int code, IoResult partial) { return IoResult{partial.bytes, code}; }

  std::unique_ptr<File> base_;
  FaultEnv& env_;
};

}  // namespace

void FaultEnv::FailNth(FaultOp op, int n, int os_code, bool persistent) {
  Fault& f = faults_[Index(op)];
  // Starts from a fresh Fault so that fired from an earlier fault does not carry over. An n of 0
  // or less leaves the operation unarmed.
  f = Fault{};
  f.armed = n > 0;
  f.countdown = n;
  f.code = os_code;
  f.persistent = persistent;
}

void FaultEnv::ClearFaults() { faults_.fill(Fault{}); }

// Armed faults and their countdowns stay as they are; only the statistics start again.
void FaultEnv::ResetCounts() {
  calls_.fill(0);
  failures_.fill(0);
}

// With n = 3 the countdown goes 3, 2, 1, 0: the first two calls return 0 and the third fires.
// After that a persistent fault fails each further call, while a single one lets them through,
// still counted.
int FaultEnv::Hit(FaultOp op) {
  ++calls_[Index(op)];
  Fault& f = faults_[Index(op)];
  if (!f.armed) return 0;
  if (f.fired) {
    if (!f.persistent) return 0;
  } else if (--f.countdown > 0) {
    return 0;
  }
  f.fired = true;
  ++failures_[Index(op)];
  return f.code;
}

std::unique_ptr<File> FaultEnv::Open(const std::string& path, const OpenOptions& options,
                                     int* os_code) {
  // Asked before the target, so a failed open neither creates nor truncates a file.
  if (const int code = Hit(FaultOp::kOpen)) {
    *os_code = code;
    return nullptr;
  }
  auto file = EnvWrapper::Open(path, options, os_code);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), *this);
}

int FaultEnv::Remove(const std::string& path) {
  if (const int code = Hit(FaultOp::kRemove)) return code;
  return EnvWrapper::Remove(path);
}

int FaultEnv::Rename(const std::string& from, const std::string& to) {
  if (const int code = Hit(FaultOp::kRename)) return code;
  return EnvWrapper::Rename(from, to);
}

}  // namespace pm::platform
