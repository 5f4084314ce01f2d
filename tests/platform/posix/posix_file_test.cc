// What only the real files can show: locks seen by another process, the
// file-size limit, permissions of created files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "tests/platform/file_world.h"

namespace pm::platform {
namespace {

// Runs body in a child process and returns its exit code.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OpenOptions Locked(LockMode lock) {
  OpenOptions o;
  o.write = true;
  o.lock = lock;
  return o;
}

TEST(PosixFileTest, AnotherProcessSeesTheLock) {
  PosixWorld w;
  Env& env = w.env();
  ASSERT_EQ(WriteStringToFile(env, w.Path("t.dbf"), "x"), 0);
  int code = -1;
  auto held = env.Open(w.Path("t.dbf"), Locked(LockMode::kExclusive), &code);
  ASSERT_TRUE(held);
  const auto try_open = [&](LockMode lock) {
    return InChild([&] {
      int c = -1;
      auto f = DefaultEnv().Open(w.Path("t.dbf"), Locked(lock), &c);
      return f ? 0 : c;
    });
  };
  EXPECT_EQ(try_open(LockMode::kExclusive), kOsLockHeld);
  EXPECT_EQ(try_open(LockMode::kShared), kOsLockHeld);
  held->Close();
  EXPECT_EQ(try_open(LockMode::kExclusive), 0);
}

TEST(PosixFileTest, FileSizeLimitIsADiskFull) {
  PosixWorld w;
  Env& env = w.env();  // creating the environment ignores SIGXFSZ
  const int result = InChild([&] {
    rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    OpenOptions o;
    o.write = true;
    o.create = true;
    int c = -1;
    auto f = env.Open(w.Path("big.bin"), o, &c);
    if (!f) return 101;
    const std::string block(1500, 'x');
    const IoResult r = f->Write(block.data(), block.size());
    // The part below the limit is written, then the write stops with 112.
    return r.bytes == 1000 ? r.os_code : 102;
  });
  EXPECT_EQ(result, kOsDiskFull);
}

TEST(PosixFileTest, CreatedFilesGetTheRequestedMode) {
  PosixWorld w;
  OpenOptions o;
  o.write = true;
  o.exclusive_create = true;
  o.no_follow = true;
  o.mode = 0600;
  int code = -1;
  ASSERT_TRUE(w.env().Open(w.Path("private.txt"), o, &code));
  struct stat st {};
  ASSERT_EQ(::stat(w.Path("private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pm::platform
