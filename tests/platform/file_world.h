// A place to make files in, for tests that run the same cases against the
// real environment (a fresh temporary directory) and the in-memory one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/testing/mem_env.h"

namespace pm::platform {

class FileWorld {
 public:
  virtual ~FileWorld() = default;
  virtual Env& env() = 0;
  // The path of name inside the world's directory.
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  const std::string& root() const { return root_; }
  virtual void MakeDir(const std::string& name) = 0;
  virtual void MakeSymlink(const std::string& name, const std::string& target_name) = 0;

 protected:
  std::string root_;
};

// A directory made with mkdtemp, removed with everything in it at the end.
class PosixWorld final : public FileWorld {
 public:
  PosixWorld() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pm-platform-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
  }
  ~PosixWorld() override { std::filesystem::remove_all(root_); }
  Env& env() override { return DefaultEnv(); }
  void MakeDir(const std::string& name) override { ::mkdir(Path(name).c_str(), 0755); }
  void MakeSymlink(const std::string& name, const std::string& target_name) override {
    if (::symlink(Path(target_name).c_str(), Path(name).c_str()) != 0) std::abort();
  }
};

class MemWorld final : public FileWorld {
 public:
  MemWorld() {
    root_ = "work";
    env_.CreateDir(root_);
  }
  Env& env() override { return env_; }
  void MakeDir(const std::string& name) override { env_.CreateDir(Path(name)); }
  void MakeSymlink(const std::string& name, const std::string& target_name) override {
    env_.CreateSymlink(Path(name), Path(target_name));
  }

 private:
  MemEnv env_;
};

}  // namespace pm::platform
