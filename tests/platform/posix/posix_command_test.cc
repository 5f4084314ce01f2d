// Commands run through /bin/sh with PATH extended at its end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "tests/platform/file_world.h"

namespace pm::platform {
namespace {

// Writes an executable script name into dir that writes its tag to the file
// named by its first argument.
void MakeTool(FileWorld& w, const std::string& dir, const std::string& name, const std::string& tag) {
  w.MakeDir(dir);
  const std::string path = w.Path(dir + "/" + name);
  ASSERT_EQ(WriteStringToFile(w.env(), path, "#!/bin/sh\necho " + tag + " > \"$1\"\n"), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

class PathGuard {
 public:
  PathGuard() {
    const char* p = std::getenv("PATH");
    if (p != nullptr) saved_ = p;
  }
  ~PathGuard() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  const std::optional<std::string>& saved() const { return saved_; }

 private:
  std::optional<std::string> saved_;
};

std::string Contents(FileWorld& w, const std::string& name) {
  std::string s;
  ReadFileToString(w.env(), w.Path(name), &s);
  return s;
}

TEST(RunCommandTest, SaysHowTheCommandEnded) {
  using End = CommandOutcome::End;
  const struct {
    const char* command;
    CommandOutcome outcome;
  } table[] = {
      {"true", {End::kExited, 0}},
      {"exit 3", {End::kExited, 3}},
      {"exit 128", {End::kExited, 128}},
      {"kill -TERM $$", {End::kSignaled, 15}},                 // the shell itself ended by the signal
      {"sh -c 'kill -SEGV $$'; exit $?", {End::kSignaled, 11}},  // reported by the shell as 128 + 11
      {"no-such-command-for-pm-test 2>/dev/null", {End::kNotFound, 127}},
      {"/dev/null 2>/dev/null", {End::kNotRunnable, 126}},
  };
  Env& env = DefaultEnv();
  for (const auto& row : table) {
    const CommandOutcome got = env.RunCommand(row.command, "");
    EXPECT_EQ(got.end, row.outcome.end) << row.command;
    EXPECT_EQ(got.code, row.outcome.code) << row.command;
    EXPECT_EQ(got.Succeeded(), row.outcome.end == End::kExited && row.outcome.code == 0) << row.command;
  }
}

TEST(RunCommandTest, ExtraPathFindsTheBundledTool) {
  PosixWorld w;
  MakeTool(w, "bundle", "pm-tool-test", "bundled");
  EXPECT_TRUE(w.env().RunCommand("pm-tool-test " + w.Path("out"), w.Path("bundle")).Succeeded());
  EXPECT_EQ(Contents(w, "out"), "bundled\n");
}

TEST(RunCommandTest, AnEarlierPathEntryWins) {
  PosixWorld w;
  PathGuard guard;
  MakeTool(w, "bundle", "pm-tool-test", "bundled");
  MakeTool(w, "user", "pm-tool-test", "users-own");
  ::setenv("PATH", (w.Path("user") + ":" + guard.saved().value_or("/usr/bin:/bin")).c_str(), 1);
  EXPECT_TRUE(w.env().RunCommand("pm-tool-test " + w.Path("out"), w.Path("bundle")).Succeeded());
  EXPECT_EQ(Contents(w, "out"), "users-own\n");
}

TEST(RunCommandTest, TheCurrentDirectoryIsNotSearched) {
  PosixWorld w;
  PathGuard guard;
  MakeTool(w, "cwd", "pm-tool-test", "from-cwd");
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(w.Path("cwd"));
  ::setenv("PATH", "", 1);  // empty: joining naively would give ":extra", the current directory
  const CommandOutcome status = w.env().RunCommand("pm-tool-test " + w.Path("out") + " 2>/dev/null", "/nonexistent");
  std::filesystem::current_path(before);
  EXPECT_EQ(status.end, CommandOutcome::End::kNotFound);
  EXPECT_EQ(Contents(w, "out"), "");
}

TEST(RunCommandTest, ChildGetsDefaultSignalsAndNoOpenFiles) {
  PosixWorld w;
  Env& env = w.env();
  env.InstallSignalHandlers();
  env.IgnoreBreak(true);
  // SIGINT is ignored here, but the command must still be stoppable by it.
  EXPECT_EQ(env.RunCommand("kill -INT $$; exit 0", ""), (CommandOutcome{CommandOutcome::End::kSignaled, 2}));
  env.IgnoreBreak(false);
  // The keyboard's signals reach the whole foreground group: while the
  // command runs they must neither end this process nor set the break flag.
  EXPECT_EQ(env.RunCommand("kill -QUIT $PPID; kill -INT $PPID; exit 4", ""), CommandOutcome::Exited(4));
  EXPECT_FALSE(env.TakeBreak());
  ::raise(SIGINT);  // and afterwards the flag handler is back
  EXPECT_TRUE(env.TakeBreak());

  // A table opened with a lock must not stay held by the command.
  OpenOptions o;
  o.write = true;
  o.create = true;
  o.lock = LockMode::kExclusive;
  int code = -1;
  auto held = env.Open(w.Path("held.dbf"), o, &code);
  ASSERT_TRUE(held);
  EXPECT_TRUE(env.RunCommand("ls -l /proc/$$/fd > " + w.Path("fds"), "").Succeeded());
  EXPECT_EQ(Contents(w, "fds").find("held.dbf"), std::string::npos);
}

TEST(ExecutableTest, PathAndDirectoryOfTheRunningProgram) {
  Env& env = DefaultEnv();
  const std::string path = env.ExecutablePath();
  EXPECT_NE(path.find("platform_process_test"), std::string::npos);
  EXPECT_EQ(env.ExecutableDir() + "/platform_process_test", path);
  EXPECT_TRUE(env.DirectoryExists(env.ExecutableDir()));
}

}  // namespace
}  // namespace pm::platform
