// A fresh directory for one test, made the current directory while the test
// runs and removed with everything in it afterwards; and reading back what a
// test or a program wrote there.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pm::platform {

class ScratchDir final {
 public:
  ScratchDir() {
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH];
    ::GetTempFileNameA(temp, "pmw", 0, name);  // a unique name; made as a file
    ::DeleteFileA(name);
    ::CreateDirectoryA(name, nullptr);
    path_ = name;
    char here[MAX_PATH];
    ::GetCurrentDirectoryA(sizeof here, here);
    previous_ = here;
    ::SetCurrentDirectoryA(path_.c_str());
  }
  ~ScratchDir() {
    ::SetCurrentDirectoryA(previous_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The whole of a file, read outside the program's own file layer; "" when
// it cannot be read.
inline std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace pm::platform
