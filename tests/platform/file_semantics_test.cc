// File behaviour every Env must share: each case runs against the real
// environment in a temporary directory and against MemEnv, so the fake used
// by the other subsystems' tests cannot drift from the real thing.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "tests/platform/file_world.h"

namespace pm::platform {
namespace {

// Reading is on in each case; the options not set here keep their defaults, so a test that needs
// others sets them on the result.
OpenOptions Opts(bool write, LockMode lock = LockMode::kNone) {
  OpenOptions o;
  o.read = true;
  o.write = write;
  o.lock = lock;
  return o;
}

// Makes the file if it is missing and empties it if it exists, which is why the lock tests use it
// as the open that could destroy data.
OpenOptions CreateOpts() {
  OpenOptions o = Opts(true);
  o.create = true;
  o.truncate = true;
  return o;
}

// Runs a test against one of two worlds, chosen by the parameter. GoogleTest builds a new fixture
// for each test, so each starts with a world of its own and no files left by another. Tests must
// name files through Path, which places them in that world.
class FileSemanticsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "posix") {
      world_ = std::make_unique<PosixWorld>();
    } else {
      world_ = std::make_unique<MemWorld>();
    }
  }
  Env& env() { return world_->env(); }
  std::string Path(const std::string& name) { return world_->Path(name); }
  void Put(const std::string& name, const std::string& contents) {
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(WriteStringToFile(env(), Path(name), contents), 0);
  }
  std::string Get(const std::string& name) {
    std::string s;
    EXPECT_EQ(ReadFileToString(env(), Path(name), &s), 0);
    return s;
  }
  // Gives null when the open is refused. The code is set either way, to 0 on success, so one
  // variable can serve several opens in a test.
  std::unique_ptr<File> Open(const std::string& name, const OpenOptions& o, int* code) {
    return env().Open(Path(name), o, code);
  }

  std::unique_ptr<FileWorld> world_;
};

TEST_P(FileSemanticsTest, CreateWriteReadAndSize) {
  int code = -1;
  auto f = Open("a.dbf", CreateOpts(), &code);
  ASSERT_TRUE(f);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(f->Write("hello, world", 12).bytes, 12u);
  EXPECT_EQ(f->Size(&code), 12);
  EXPECT_EQ(f->Position(), 12);
  EXPECT_EQ(f->Seek(7, Whence::kStart), 7);
  char buf[16] = {};
  // Reads and writes share one position: the write left it at 12, the seek took it to 7, and the
  // 16 bytes asked for come back as the 5 that remain.
  const IoResult r = f->Read(buf, sizeof buf);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(std::string(buf, r.bytes), "world");
  EXPECT_EQ(f->Read(buf, sizeof buf).bytes, 0u);  // end of file
  EXPECT_EQ(f->Sync(), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(f->Close(), 0);  // idempotent
  EXPECT_EQ(Get("a.dbf"), "hello, world");
}

TEST_P(FileSemanticsTest, OpenFailuresGiveTheirCodes) {
  Put("plain.txt", "x");
  world_->MakeDir("sub");
  const struct {
    const char* name;
    bool create;
    int code;
  } table[] = {
      {"missing.dbf", false, kOsNotFound},
      {"nodir/missing.dbf", false, kOsPathNotFound},
      {"nodir/new.dbf", true, kOsPathNotFound},
      {"plain.txt/x.dbf", true, kOsPathNotFound},  // a file where a directory should be
      {"sub", false, kOsAccessDenied},             // a directory is not a file
      {"sub", true, kOsAccessDenied},
  };
  for (const auto& row : table) {
    // Rows that create also ask for writing; the others only read. A directory must be refused
    // even then, though POSIX open() accepts one for reading, so the Env has to check for it.
    OpenOptions o = Opts(row.create);
    o.create = row.create;
    int code = 0;
    EXPECT_FALSE(Open(row.name, o, &code)) << row.name;
    EXPECT_EQ(code, row.code) << row.name;
  }
}

TEST_P(FileSemanticsTest, ExclusiveCreateRefusesAnythingThatExists) {
  OpenOptions o = Opts(true);
  // The create option is not set here: exclusive_create alone has to make the file.
  o.exclusive_create = true;
  o.mode = 0600;
  int code = -1;
  auto f = Open("new.txt", o, &code);
  ASSERT_TRUE(f);
  f->Close();
  world_->MakeDir("dir");
  // The name itself counts as existing, although following it leads to nothing. Opening through
  // the link would create a file at the place it points to.
  world_->MakeSymlink("link", "nowhere");  // even a dangling link
  for (const char* name : {"new.txt", "dir", "link"}) {
    EXPECT_FALSE(Open(name, o, &code)) << name;
    EXPECT_EQ(code, kOsExists) << name;
  }
}

TEST_P(FileSemanticsTest, NoFollowRefusesASymbolicLink) {
  Put("target.txt", "secret");
  world_->MakeSymlink("link.txt", "target.txt");
  OpenOptions o = Opts(true);
  o.create = true;
  // Truncation is asked for on purpose: if the link were followed, the target would be emptied,
  // and the check of its contents would show it.
  o.truncate = true;
  o.no_follow = true;
  int code = 0;
  EXPECT_FALSE(Open("link.txt", o, &code));
  // ELOOP has no OS code of its own, so MapErrno hands back the errno itself.
  EXPECT_EQ(code, MapErrno(ELOOP));
  EXPECT_EQ(Get("target.txt"), "secret");
  // Without no_follow the link leads to its target.
  auto f = Open("link.txt", Opts(false), &code);
  ASSERT_TRUE(f);
  char buf[8];
  EXPECT_EQ(f->Read(buf, sizeof buf).bytes, 6u);
}

TEST_P(FileSemanticsTest, LocksConflictAsTheTableSays) {
  Put("t.dbf", "data");
  const struct {
    LockMode first, second;
    int code;
  } table[] = {
      {LockMode::kExclusive, LockMode::kExclusive, kOsLockHeld},
      {LockMode::kExclusive, LockMode::kShared, kOsLockHeld},
      {LockMode::kShared, LockMode::kExclusive, kOsLockHeld},
      {LockMode::kShared, LockMode::kShared, 0},
      {LockMode::kExclusive, LockMode::kNone, 0},  // advisory: unlocked opens pass
      {LockMode::kNone, LockMode::kExclusive, 0},
  };
  for (const auto& row : table) {
    int code = -1;
    auto first = Open("t.dbf", Opts(true, row.first), &code);
    ASSERT_TRUE(first);
    // Both handles belong to this process, and the second must still meet the first one's lock.
    // Locks owned by a whole process, as the traditional fcntl record locks are, would let it
    // pass. Both handles go at the end of each round, which frees the file for the next row.
    auto second = Open("t.dbf", Opts(true, row.second), &code);
    EXPECT_EQ(code, row.code) << static_cast<int>(row.first) << "/" << static_cast<int>(row.second);
    EXPECT_EQ(second != nullptr, row.code == 0);
  }
}

TEST_P(FileSemanticsTest, ClosingOrDestroyingReleasesTheLock) {
  Put("t.dbf", "data");
  int code = -1;
  auto first = Open("t.dbf", Opts(true, LockMode::kExclusive), &code);
  ASSERT_TRUE(first);
  first->Close();
  auto second = Open("t.dbf", Opts(true, LockMode::kExclusive), &code);
  ASSERT_TRUE(second) << code;
  // The handle is dropped without Close, so the open that follows succeeds only if destruction
  // releases the lock as well.
  second.reset();  // destructor closes
  EXPECT_TRUE(Open("t.dbf", Opts(true, LockMode::kExclusive), &code)) << code;
}

TEST_P(FileSemanticsTest, ARefusedOpenNeverTruncatesTheHoldersFile) {
  Put("t.dbf", "precious");
  int code = -1;
  auto holder = Open("t.dbf", Opts(true, LockMode::kExclusive), &code);
  ASSERT_TRUE(holder);
  // The lock has to be won before the file is cut. O_TRUNC given to open() would empty the file
  // first and only then find the lock held.
  OpenOptions replace = CreateOpts();
  replace.lock = LockMode::kExclusive;
  EXPECT_FALSE(Open("t.dbf", replace, &code));
  EXPECT_EQ(code, kOsLockHeld);
  // This read takes place while the exclusive lock is still held, so it also needs unlocked
  // reading to pass.
  EXPECT_EQ(Get("t.dbf"), "precious");
}

TEST_P(FileSemanticsTest, AHeldFileIsNeitherRemovedNorTruncated) {
  // Held by an exclusive lock (an open table) or a shared one (a reader);
  // the second opener is this process, which is refused as another one is.
  for (const LockMode held : {LockMode::kExclusive, LockMode::kShared}) {
    SCOPED_TRACE(static_cast<int>(held));
    Put("t.dbf", "precious");
    int code = -1;
    auto holder = Open("t.dbf", Opts(false, held), &code);
    ASSERT_TRUE(holder);
    EXPECT_EQ(env().Remove(Path("t.dbf")), kOsLockHeld);
    // Truncating is refused whatever lock is asked for. Even shared against shared, which the lock
    // table allows, fails here, because the holder would see its data vanish.
    for (const LockMode asked : {LockMode::kNone, LockMode::kShared, LockMode::kExclusive}) {
      OpenOptions replace = CreateOpts();
      replace.lock = asked;
      EXPECT_FALSE(Open("t.dbf", replace, &code)) << static_cast<int>(asked);
      EXPECT_EQ(code, kOsLockHeld) << static_cast<int>(asked);
    }
    EXPECT_EQ(Get("t.dbf"), "precious");
    // An unlocked open that does not truncate still passes (locks are advisory).
    EXPECT_TRUE(Open("t.dbf", Opts(true), &code)) << code;
    // The refusal lasts only as long as the lock. Once the holder closes, the removal works, and
    // the next round puts the file back.
    holder->Close();
    EXPECT_EQ(env().Remove(Path("t.dbf")), 0);
  }
  // A symbolic link is removed itself, whatever holds its target.
  Put("target.dbf", "kept");
  // Removing acts on the name given. The lock is on the target, whose data the removal of a link
  // does not touch, so it must not stand in the way.
  world_->MakeSymlink("link.dbf", "target.dbf");
  int code = -1;
  auto holder = Open("target.dbf", Opts(false, LockMode::kExclusive), &code);
  ASSERT_TRUE(holder);
  EXPECT_EQ(env().Remove(Path("link.dbf")), 0);
  EXPECT_EQ(Get("target.dbf"), "kept");
}

TEST_P(FileSemanticsTest, TruncateCutsAndExtendsWithZeros) {
  Put("t.bin", "abcdef");
  int code = -1;
  auto f = Open("t.bin", Opts(true), &code);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Truncate(3), 0);
  EXPECT_EQ(f->Size(&code), 3);
  // The file was cut to 3 bytes just before, so growing to 5 must bring two zero bytes and not the
  // old "de".
  EXPECT_EQ(f->Truncate(5), 0);
  f->Close();
  // The length is given because a C string would end at the first zero byte.
  EXPECT_EQ(Get("t.bin"), std::string("abc\0\0", 5));
  auto ro = Open("t.bin", Opts(false), &code);
  ASSERT_TRUE(ro);
  // The code is the errno value itself, not the bad handle code that a write on a read-only handle
  // gives.
  EXPECT_EQ(ro->Truncate(1), MapErrno(EINVAL));  // not open for writing
}

TEST_P(FileSemanticsTest, SeekAndPositionedAccess) {
  Put("s.bin", "0123456789");
  int code = -1;
  auto f = Open("s.bin", Opts(true), &code);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Seek(4, Whence::kStart), 4);
  // From 4, five back would be -1. A refused seek returns -1 and must leave the position alone, or
  // the next read would start somewhere unexpected.
  EXPECT_EQ(f->Seek(-5, Whence::kCurrent), -1);  // before the start: refused
  EXPECT_EQ(f->Position(), 4);                   // and the position stays
  // The file has 10 bytes, so 11 back from the end is before the start, while 1 back is 9, the
  // last byte.
  EXPECT_EQ(f->Seek(-11, Whence::kEnd), -1);
  EXPECT_EQ(f->Seek(-1, Whence::kEnd), 9);
  // Going past the end is allowed, and the seek alone does not make the file longer.
  EXPECT_EQ(f->Seek(2, Whence::kCurrent), 11);
  char buf[4];
  EXPECT_EQ(f->Read(buf, 4).bytes, 0u);  // past the end: nothing to read
  // The byte lands at 11, so the size becomes 12 and byte 10, never written, reads as zero.
  EXPECT_EQ(f->Write("X", 1).bytes, 1u);  // writing there fills the gap with zeros
  EXPECT_EQ(f->Size(&code), 12);

  EXPECT_EQ(f->Seek(1, Whence::kStart), 1);
  // The offset comes first and counts from the start of the file, whatever the position of 1 set
  // just before.
  EXPECT_EQ(f->ReadAt(5, buf, 3).bytes, 3u);
  EXPECT_EQ(std::string(buf, 3), "567");
  EXPECT_EQ(f->WriteAt(0, "AB", 2).bytes, 2u);
  EXPECT_EQ(f->Position(), 1);  // positioned forms leave it
  EXPECT_EQ(f->ReadAt(100, buf, 3).bytes, 0u);
  f->Close();
  EXPECT_EQ(Get("s.bin"), std::string("AB23456789\0X", 12));
}

TEST_P(FileSemanticsTest, WrongDirectionAndClosedHandlesAreBadHandles) {
  Put("h.txt", "abc");
  int code = -1;
  char buf[4];
  auto ro = Open("h.txt", Opts(false), &code);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->Write("x", 1).os_code, kOsBadHandle);
  // Opened for writing only and without truncation, so the contents are still there for the last
  // check.
  OpenOptions wo;
  wo.read = false;
  wo.write = true;
  auto w = Open("h.txt", wo, &code);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Read(buf, 1).os_code, kOsBadHandle);
  ro->Close();
  EXPECT_EQ(ro->Read(buf, 1).os_code, kOsBadHandle);
  // Size has no result object to carry an error: it returns -1 and puts the code in its argument.
  // A size of 0 therefore stays a valid answer.
  EXPECT_EQ(ro->Size(&code), -1);
  EXPECT_EQ(code, kOsBadHandle);
  EXPECT_EQ(Get("h.txt"), "abc");
}

TEST_P(FileSemanticsTest, RemoveCodes) {
  Put("r.txt", "still here");
  world_->MakeDir("d");
  int code = -1;
  // Opened without a lock, so the removal goes through; a locked handle would have it refused with
  // kOsLockHeld.
  auto open = Open("r.txt", Opts(false), &code);
  ASSERT_TRUE(open);
  EXPECT_EQ(env().Remove(Path("r.txt")), 0);
  EXPECT_EQ(env().Remove(Path("r.txt")), kOsNotFound);
  EXPECT_EQ(env().Remove(Path("nodir/r.txt")), kOsPathNotFound);
  EXPECT_EQ(env().Remove(Path("d")), kOsAccessDenied);
  // A handle open on a removed file still reads it.
  char buf[16];
  // The name is gone but the data lives on for the open handle: all 10 bytes of "still here" come
  // back, while a new open by name fails.
  EXPECT_EQ(open->Read(buf, sizeof buf).bytes, 10u);
  EXPECT_FALSE(Open("r.txt", Opts(false), &code));
}

// A rename never replaces: a working file takes its final name only where
// nothing stands.
TEST_P(FileSemanticsTest, RenameGivesANewNameButNeverReplaces) {
  Put("part", "whole");
  Put("taken", "earlier");
  // POSIX rename() would silently replace the target, so the Env has to refuse by itself and leave
  // both files as they were.
  EXPECT_EQ(env().Rename(Path("part"), Path("taken")), kOsExists);
  EXPECT_EQ(Get("part"), "whole");
  EXPECT_EQ(Get("taken"), "earlier");
  EXPECT_EQ(env().Rename(Path("part"), Path("final")), 0);
  EXPECT_EQ(Get("final"), "whole");
  int code = -1;
  EXPECT_FALSE(Open("part", Opts(false), &code));
  EXPECT_EQ(code, kOsNotFound);
  EXPECT_EQ(env().Rename(Path("part"), Path("other")), kOsNotFound);
}

TEST_P(FileSemanticsTest, FindMatchesWildcardsInThePatternsDirectory) {
  for (const char* name : {"b.dbf", "a.dbf", "a.txt", ".hidden.dbf", "x[1].txt"}) Put(name, "");
  // A directory and a link without a target match like files do; a caller that wants plain files
  // has to look at the flags.
  world_->MakeDir("sub.dbf");
  world_->MakeSymlink("dangling.dbf", "gone");

  const auto names = [&](const std::string& pattern) {
    std::string joined;
    // Joining with a space after each name lets one comparison check the matches, their number and
    // their order.
    for (const auto& e : env().FindAll(Path(pattern))) joined += e.name + " ";
    return joined;
  };
  // The star also matches a leading dot, unlike in a shell. The names come in byte order, which
  // puts the dot before the letters, however they were created.
  EXPECT_EQ(names("*.dbf"), ".hidden.dbf a.dbf b.dbf dangling.dbf sub.dbf ");
  EXPECT_EQ(names("?.dbf"), "a.dbf b.dbf ");
  EXPECT_EQ(names("a.*"), "a.dbf a.txt ");
  EXPECT_EQ(names("x[1].txt"), "x[1].txt ");
  // The brackets are literal and only the question mark is a wildcard, so this finds the same file
  // as the pattern before it.
  EXPECT_EQ(names("x[?].txt"), "x[1].txt ");
  EXPECT_EQ(names("*.none"), "");
  // A directory that is missing, or is really a plain file, gives an empty list, just as a pattern
  // without matches does.
  EXPECT_EQ(names("nodir/*"), "");
  EXPECT_EQ(names("a.txt/*"), "");
  EXPECT_EQ(names("*"), ".hidden.dbf a.dbf a.txt b.dbf dangling.dbf sub.dbf x[1].txt ");

  // FindFirst must agree with the order of FindAll: the first name in byte order, not the first
  // one created.
  const auto first = env().FindFirst(Path("*.dbf"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, ".hidden.dbf");
  EXPECT_TRUE(first->is_hidden);
  EXPECT_FALSE(first->is_directory);
  const auto dir = env().FindFirst(Path("sub.dbf"));
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_directory);
  EXPECT_FALSE(dir->is_system);
  const auto plain = env().FindFirst(Path("a.dbf"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->is_hidden || plain->is_directory || plain->is_system);
  const auto dangling = env().FindFirst(Path("dangling.dbf"));
  ASSERT_TRUE(dangling);
  // There is no target to describe, yet the entry is found and marked as system, which sets it
  // apart from a plain file.
  EXPECT_TRUE(dangling->is_system);
  EXPECT_FALSE(env().FindFirst(Path("missing.dbf")));
}

TEST_P(FileSemanticsTest, FindReportsASizeAndStampThatShowAWrite) {
  // What the run compares to tell whether the engine wrote its results: two
  // looks at an untouched file agree; a file written in between differs.
  Put("results2.txt", "mat\x1A");
  const auto before = env().FindFirst(Path("results2.txt"));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 4u);
  const auto again = env().FindFirst(Path("results2.txt"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size, before->size);
  EXPECT_EQ(again->write_time, before->write_time);
  Put("results2.txt", std::string(300, '1'));
  const auto after = env().FindFirst(Path("results2.txt"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, 300u);
  // Two writes close together may get the same stamp, so a later one is not demanded. Here the
  // size, 4 before and 300 after, is what surely tells them apart.
  EXPECT_GE(after->write_time, before->write_time);
}

TEST_P(FileSemanticsTest, DirectoryExists) {
  world_->MakeDir("d");
  Put("f", "");
  EXPECT_TRUE(env().DirectoryExists(world_->root()));
  EXPECT_TRUE(env().DirectoryExists(Path("d")));
  EXPECT_FALSE(env().DirectoryExists(Path("f")));
  EXPECT_FALSE(env().DirectoryExists(Path("none")));
  // The current directory must exist in both worlds, though it lies outside the names made through
  // Path.
  EXPECT_TRUE(env().DirectoryExists("."));
}

TEST_P(FileSemanticsTest, WholeFileHelpersReplaceContents) {
  Put("w.txt", "a long first version");
  // The second text is shorter on purpose: without truncation the file would read "shortg first
  // version".
  Put("w.txt", "short");
  EXPECT_EQ(Get("w.txt"), "short");
  std::string s;
  EXPECT_EQ(ReadFileToString(env(), Path("absent.txt"), &s), kOsNotFound);
  EXPECT_EQ(WriteStringToFile(env(), Path("nodir/w.txt"), "x"), kOsPathNotFound);
}

// Each test runs once per value, and the value ends its name, so a failure shows which world it
// came from. SetUp takes any value but "posix" for the in-memory world, so a third world needs a
// branch there too.
INSTANTIATE_TEST_SUITE_P(BothEnvs, FileSemanticsTest, ::testing::Values("posix", "mem"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pm::platform
