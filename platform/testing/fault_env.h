// A count-down fault injector over any Env: the Nth call of an operation
// fails with a chosen OS code, once or from then on. Tests first run a step
// without faults to learn how many calls it makes (calls()), then loop N over
// every one of them and check what the step left behind.
//
// Files opened through a FaultEnv report to it, so they must not outlive it.
#pragma once

#include <array>
#include <cstddef>

#include "platform/testing/env_wrapper.h"

namespace pm::platform {

enum class FaultOp { kOpen, kRead, kWrite, kSync, kTruncate, kRemove, kRename };
inline constexpr std::size_t kFaultOpCount = 7;

class FaultEnv final : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target) : EnvWrapper(target) {}

  // Arms op: counting from now, its nth call (1 = the next) fails with
  // os_code; with persistent, every later call fails too. Replaces an earlier
  // fault of op.
  void FailNth(FaultOp op, int n, int os_code, bool persistent = false);
  void ClearFaults();
  // A failing write first writes half its bytes (rounded down), as a disk
  // that fills up in the middle of a write does.
  void SetPartialWrites(bool partial) { partial_writes_ = partial; }
  bool partial_writes() const { return partial_writes_; }

  // Calls of op so far (failed ones included), and how many failed.
  int calls(FaultOp op) const { return calls_[Index(op)]; }
  int failures(FaultOp op) const { return failures_[Index(op)]; }
  void ResetCounts();

  // Counts one call of op; returns the code it must fail with, or 0.
  int Hit(FaultOp op);

  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             int* os_code) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;

 private:
  struct Fault {
    bool armed = false;
    bool fired = false;
    bool persistent = false;
    int countdown = 0;
    int code = 0;
  };
  static std::size_t Index(FaultOp op) { return static_cast<std::size_t>(op); }

  std::array<Fault, kFaultOpCount> faults_{};
  std::array<int, kFaultOpCount> calls_{};
  std::array<int, kFaultOpCount> failures_{};
  bool partial_writes_ = false;
};

}  // namespace pm::platform
