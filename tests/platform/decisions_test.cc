// The pure decisions of the platform layer: errno to OS code, the temporary
// directory, the PATH of commands, wildcard names and the cursor report.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/command_path.h"
#include "platform/os_error.h"
#include "platform/terminal/cursor_report.h"
#include "platform/testing/mem_env.h"
#include "platform/wildcard.h"

namespace pm::platform {
namespace {

// Several errno values fold into one code: EACCES, EPERM, EROFS and EISDIR all become 5, so a code
// cannot be turned back into its errno. An errno without a code of its own passes through
// unchanged, as the last three rows show.
TEST(MapErrnoTest, FollowsTheCodeTable) {
  const struct {
    int err;
    int code;
  } table[] = {
      {0, 0},          {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},     {EPERM, 5},   {EROFS, 5},   {EISDIR, 5},  {EBADF, 6},
      {ENOMEM, 8},     {EEXIST, 80}, {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112},
      {EIO, 29},       {EINVAL, EINVAL}, {ELOOP, ELOOP}, {EAGAIN, EAGAIN},
  };
  for (const auto& row : table) EXPECT_EQ(MapErrno(row.err), row.code) << "errno " << row.err;
}

// ENOENT alone does not tell whether the file or its directory is missing, so the path decides. No
// Env is passed: the test relies on a machine that has /tmp and lacks the other directory.
TEST(MapErrnoTest, MissingDirectoryInPathIsPathNotFound) {
  EXPECT_EQ(MapPathErrno(ENOENT, "/nonexistent-dir-for-test/x.dbf"), kOsPathNotFound);
  EXPECT_EQ(MapPathErrno(ENOENT, "/tmp/nonexistent-file-for-test.dbf"), kOsNotFound);
  // A name without a slash has no directory that could be missing.
  EXPECT_EQ(MapPathErrno(ENOENT, "plain-name-for-test.dbf"), kOsNotFound);
  // Only ENOENT is refined by the path; a refusal keeps its code although this directory is
  // missing too.
  EXPECT_EQ(MapPathErrno(EACCES, "/nonexistent-dir-for-test/x.dbf"), kOsAccessDenied);
}

TEST(PathPartsTest, SplitsAtTheLastSlash) {
  EXPECT_EQ(DirectoryPart("a/b/c.txt"), "a/b");
  EXPECT_EQ(NamePart("a/b/c.txt"), "c.txt");
  EXPECT_EQ(DirectoryPart("c.txt"), "");
  EXPECT_EQ(NamePart("c.txt"), "c.txt");
  // The root keeps its slash, since an empty string already stands for a name without a directory.
  EXPECT_EQ(DirectoryPart("/c.txt"), "/");
}

// Unset and empty both fall back to /tmp. One trailing slash is dropped so that a name can be
// joined on, except for the root, which would become empty.
TEST(TempDirTest, TmpdirWhenSetAndNotEmpty) {
  EXPECT_EQ(TempDirFrom(std::nullopt), "/tmp");
  EXPECT_EQ(TempDirFrom(std::string()), "/tmp");
  EXPECT_EQ(TempDirFrom(std::string("/var/scratch")), "/var/scratch");
  EXPECT_EQ(TempDirFrom(std::string("/var/scratch/")), "/var/scratch");
  EXPECT_EQ(TempDirFrom(std::string("/")), "/");
}

TEST(TempDirTest, EngineInputLivesInTheTempDir) {
  MemEnv env;
  EXPECT_EQ(EngineInputPath(env), "/tmp/f3.txt");
  env.SetEnv("TMPDIR", "");
  EXPECT_EQ(EngineInputPath(env), "/tmp/f3.txt");
  // Both special forms must join with a single slash: "/home/u/tmp/" loses its own before the name
  // is added, and "/" must not give "//f3.txt".
  env.SetEnv("TMPDIR", "/home/u/tmp/");
  EXPECT_EQ(TempDir(env), "/home/u/tmp");
  EXPECT_EQ(EngineInputPath(env), "/home/u/tmp/f3.txt");
  env.SetEnv("TMPDIR", "/");
  EXPECT_EQ(EngineInputPath(env), "/f3.txt");
}

TEST(CommandSearchPathTest, AppendsWithoutAddingTheCurrentDirectory) {
  using P = std::optional<std::string>;
  EXPECT_EQ(CommandSearchPath(P("/usr/bin:/bin"), "/opt/pm"), P("/usr/bin:/bin:/opt/pm"));
  EXPECT_EQ(CommandSearchPath(std::nullopt, "/opt/pm"), P("/opt/pm"));
  // An empty PATH entry would mean the current directory.
  EXPECT_EQ(CommandSearchPath(P(""), "/opt/pm"), P("/opt/pm"));
  // Nothing to append leaves the value as it is: a trailing colon would make an empty entry. In
  // the same way an unset PATH stays unset below and does not become an empty one.
  EXPECT_EQ(CommandSearchPath(P("/usr/bin"), ""), P("/usr/bin"));
  EXPECT_EQ(CommandSearchPath(std::nullopt, ""), std::nullopt);
}

// Brackets and backslashes stand for themselves, unlike in a shell pattern. The row with the long
// run of a's has no b to find, so the matcher has to give up after trying its stars.
TEST(WildcardTest, StarAndQuestionMarkOnly) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } table[] = {
      {"*", "anything.dbf", true},     {"*", "", true},
      {"*.dbf", "a.dbf", true},        {"*.dbf", "a.DBF", false},  // case-sensitive
      {"*.dbf", "a.dbf.bak", false},   {"?.dbf", "ab.dbf", false},
      {"?.dbf", "a.dbf", true},        {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"x[1].txt", "x[1].txt", true},  {"x[1].txt", "x1.txt", false},
      {"x\\y", "x\\y", true},          {"a*", "a*", true},
      {"results.txt", "results.txt", true}, {"results.txt", "results.tx", false},
      {"**", "z", true},               {"?", "", false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.match) << row.pattern << " vs " << row.name;
  }
  EXPECT_TRUE(HasWildcard("a*.dbf"));
  EXPECT_TRUE(HasWildcard("a?.dbf"));
  // This must agree with the matcher, which takes "x[1].txt" as a plain name.
  EXPECT_FALSE(HasWildcard("a[1].dbf"));
}

TEST(CursorReportTest, FindsTheAnswerAmongOtherBytes) {
  const auto plain = FindCursorReport("\x1B[12;34R");
  ASSERT_TRUE(plain);
  // The terminal counts rows and columns from 1 and the position from 0, so 12;34 becomes 11, 33.
  // The range is half open: the report's eight bytes are 0 to 7, and end is 8.
  EXPECT_EQ(plain->pos.row, 11);
  EXPECT_EQ(plain->pos.col, 33);
  EXPECT_EQ(plain->begin, 0u);
  EXPECT_EQ(plain->end, 8u);

  // A key typed before it (an arrow: ESC [ A) and one after it.
  const std::string mixed = "a\x1B[A\x1B[1;1Rz";
  const auto report = FindCursorReport(mixed);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->pos.row, 0);
  EXPECT_EQ(report->pos.col, 0);
  // Cutting begin to end out of the input leaves the typed keys in their order, so none is lost to
  // the report.
  EXPECT_EQ(mixed.substr(0, report->begin) + mixed.substr(report->end), "a\x1B[Az");
}

// A report cut short at any point gives nothing, and so does a complete one with an empty or zero
// row, a seven-digit row, no ESC or another final letter.
TEST(CursorReportTest, IncompleteOrMalformedIsNoAnswer) {
  for (const char* bytes : {"", "\x1B", "\x1B[", "\x1B[12", "\x1B[12;", "\x1B[12;34", "\x1B[;5R",
                            "\x1B[0;5R", "\x1B[1234567;1R", "[12;34R", "\x1B[12;34~"}) {
    EXPECT_FALSE(FindCursorReport(bytes)) << bytes;
  }
}

}  // namespace
}  // namespace pm::platform
