// An Env that forwards every call to another one, so that a test (or
// FaultEnv) overrides just the calls it cares about. The target must outlive
// the wrapper.
#pragma once

#include "platform/env.h"

namespace pm::platform {

// A call the target makes on itself stays inside the target and does not come back to an override
// here.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  // Gives a way past the overrides of a derived class, straight to the wrapped environment.
  Env& target() const { return target_; }

  // The File returned is the target's own, so an override that wants to see reads and writes must
  // wrap it too, as FaultEnv::Open does.
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             int* os_code) override {
    return target_.Open(path, options, os_code);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  // Forwarded apart from FindAll: overriding only FindAll leaves this answer unchanged, even where
  // the target builds one from the other, as MemEnv does.
  std::optional<FindEntry> FindFirst(const std::string& pattern) override {
    return target_.FindFirst(pattern);
  }
  std::vector<FindEntry> FindAll(const std::string& pattern) override {
    return target_.FindAll(pattern);
  }
  bool DirectoryExists(const std::string& path) override { return target_.DirectoryExists(path); }
  Console& console() override { return target_.console(); }
  void WriteStderr(std::string_view bytes) override { target_.WriteStderr(bytes); }
  CommandOutcome RunCommand(const std::string& command_line, const std::string& extra_path) override {
    return target_.RunCommand(command_line, extra_path);
  }
  std::string ExecutableDir() override { return target_.ExecutableDir(); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  std::optional<std::string> GetEnv(const std::string& name) override { return target_.GetEnv(name); }
  void InstallSignalHandlers() override { target_.InstallSignalHandlers(); }
  void IgnoreBreak(bool ignore) override { target_.IgnoreBreak(ignore); }
  // With MemEnv as target, taking the break clears its flag, so a later call on either object no
  // longer sees it.
  bool TakeBreak() override { return target_.TakeBreak(); }
  bool TerminateRequested() override { return target_.TerminateRequested(); }
  LocalDateTime Now() override { return target_.Now(); }
  // Monotonic and Sleep belong together: overriding one alone makes a wait sleep on one clock and
  // measure on another.
  std::chrono::steady_clock::time_point Monotonic() override { return target_.Monotonic(); }
  void Sleep(std::chrono::milliseconds duration) override { target_.Sleep(duration); }

 private:
  Env& target_;
};

}  // namespace pm::platform
