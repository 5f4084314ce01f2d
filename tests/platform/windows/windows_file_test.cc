// The Windows file layer: share modes as the locks, the system's own error
// codes, a held file that cannot be erased or replaced, positioned access,
// and wildcard search through FindFirstFile/FindNextFile.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "platform/windows/windows_file.h"
#include "tests/windows/scratch_dir.h"

namespace pm::platform {
namespace {

// Read access is on in every case, and lock defaults to kNone. Creating, truncating and exclusive
// creation are not parameters, so a test that needs them sets them on the returned value.
OpenOptions Opts(bool write, LockMode lock = LockMode::kNone) {
  OpenOptions o;
  o.read = true;
  o.write = write;
  o.lock = lock;
  return o;
}

// Put and Get go through the same Open that is under test, so share modes bind them too: a handle
// a test still holds can make either of them fail. The tests use relative names and find the same
// files through dir_.path().
class WindowsFileTest : public ::testing::Test {
 protected:
  Env& env() { return DefaultEnv(); }
  // The handle closes when f leaves scope, so a later open meets no sharing conflict from here. A
  // failed ASSERT returns from Put only; the calling test runs on.
  void Put(const std::string& name, const std::string& bytes) {
    OpenOptions o = Opts(true);
    o.create = true;
    o.truncate = true;
    int code = -1;
    auto f = env().Open(name, o, &code);
    ASSERT_TRUE(f) << name << " " << code;
    ASSERT_TRUE(f->Write(bytes.data(), bytes.size()).ok());
  }
  // A failed open comes back as text, for example "<2>" for a missing file, so one EXPECT_EQ
  // checks either the content or the error. A single Read into 1024 bytes fills the result; longer
  // content would be cut.
  std::string Get(const std::string& name) {
    int code = -1;
    auto f = env().Open(name, Opts(false), &code);
    if (!f) return "<" + std::to_string(code) + ">";
    std::string out(1024, '\0');
    out.resize(f->Read(out.data(), out.size()).bytes);
    return out;
  }
  ScratchDir dir_;
};

TEST_F(WindowsFileTest, OpenFailuresGiveTheSystemsCodes) {
  Put("plain.txt", "x");
  ::CreateDirectoryA("sub", nullptr);
  // Code 2 means the last part of the path is missing, 3 that a directory before it is. A
  // directory opened as a file gives 5 with and without create.
  const struct {
    const char* name;
    bool create;
    bool exclusive_create;
    int code;
  } table[] = {
      {"missing.dbf", false, false, 2},
      {"nodir\\missing.dbf", false, false, 3},
      {"nodir/new.dbf", true, false, 3},
      {"sub", false, false, 5},  // a directory is not a file
      {"sub", true, false, 5},
      {"plain.txt", false, true, 80},  // exists
  };
  for (const auto& row : table) {
    OpenOptions o = Opts(row.create || row.exclusive_create);
    o.create = row.create;
    o.exclusive_create = row.exclusive_create;
    // Starting from 0, which no row expects, shows up an Open that fails without storing a code.
    int code = 0;
    EXPECT_FALSE(env().Open(row.name, o, &code)) << row.name;
    EXPECT_EQ(code, row.code) << row.name;
  }
}

TEST_F(WindowsFileTest, ShareModesAreTheLocks) {
  Put("t.dbf", "data");
  // The check runs both ways: each open's share mode must allow the access the other has. After a
  // kShared reader, a kNone writer gets 32 because only reading is shared; after a kNone writer,
  // kExclusive gets 32 because it would share nothing with the handle already open.
  const struct {
    LockMode first;
    bool first_writes;
    LockMode second;
    bool second_writes;
    int code;
  } table[] = {
      {LockMode::kExclusive, true, LockMode::kExclusive, true, 32},
      {LockMode::kExclusive, true, LockMode::kShared, false, 32},
      {LockMode::kExclusive, true, LockMode::kNone, false, 32},  // share mode 0: nobody else
      {LockMode::kShared, false, LockMode::kExclusive, true, 32},
      {LockMode::kShared, false, LockMode::kShared, false, 0},
      {LockMode::kShared, false, LockMode::kNone, true, 32},  // shared reading only
      {LockMode::kNone, true, LockMode::kExclusive, true, 32},
      {LockMode::kNone, true, LockMode::kNone, true, 0},
  };
  for (const auto& row : table) {
    int code = -1;
    // Both handles are local to the loop body, so each row starts with the file closed.
    auto first = env().Open("t.dbf", Opts(row.first_writes, row.first), &code);
    ASSERT_TRUE(first);
    auto second = env().Open("t.dbf", Opts(row.second_writes, row.second), &code);
    EXPECT_EQ(code, row.code) << static_cast<int>(row.first) << "/" << static_cast<int>(row.second);
    EXPECT_EQ(second != nullptr, row.code == 0);
  }
  // Closing releases: an exclusive open then succeeds.
  int code = -1;
  EXPECT_TRUE(env().Open("t.dbf", Opts(true, LockMode::kExclusive), &code));
}

TEST_F(WindowsFileTest, RenameGivesANewNameButNeverReplaces) {
  Put("part", "whole");
  Put("taken", "earlier");
  // The same code as exclusive creation of an existing name. The refused rename must leave "part"
  // in place, since the next rename moves it.
  EXPECT_EQ(env().Rename("part", "taken"), 80);
  EXPECT_EQ(Get("taken"), "earlier");
  EXPECT_EQ(env().Rename("part", "final"), 0);
  EXPECT_EQ(Get("final"), "whole");
  EXPECT_EQ(env().Rename("part", "other"), 2);
}

TEST_F(WindowsFileTest, AHeldFileCannotBeErasedOrReplaced) {
  Put("held.dbf", "holder's data");
  for (LockMode lock : {LockMode::kNone, LockMode::kShared, LockMode::kExclusive}) {
    int code = -1;
    // The kShared holder opens for reading only; the other two also ask for write access.
    auto holder = env().Open("held.dbf", Opts(lock != LockMode::kShared, lock), &code);
    ASSERT_TRUE(holder);
    EXPECT_EQ(env().Remove("held.dbf"), 32) << static_cast<int>(lock);
    // With truncate set, an open that got through would empty the file, which the Get below would
    // reveal.
    OpenOptions replace = Opts(true);
    replace.create = true;
    replace.truncate = true;
    replace.lock = LockMode::kExclusive;
    EXPECT_FALSE(env().Open("held.dbf", replace, &code));
    EXPECT_EQ(code, 32);
    // The release has to come before Get, whose kNone open would be refused with 32 under the
    // exclusive holder.
    holder.reset();
    EXPECT_EQ(Get("held.dbf"), "holder's data");
  }
  EXPECT_EQ(env().Remove("held.dbf"), 0);
  EXPECT_EQ(env().Remove("held.dbf"), 2);
  EXPECT_EQ(env().Remove("nodir\\held.dbf"), 3);
}

TEST_F(WindowsFileTest, PositionedAccessLeavesThePositionAlone) {
  Put("p.bin", "0123456789");
  int code = -1;
  auto f = env().Open("p.bin", Opts(true), &code);
  ASSERT_TRUE(f);
  char buf[4] = {};
  ASSERT_EQ(f->Read(buf, 3).bytes, 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(f->ReadAt(7, buf, 4).bytes, 3u);  // stops at the end
  EXPECT_EQ(std::string(buf, 3), "789");
  // Two bytes at offset 12 make the 10-byte file 14 long, with bytes 10 and 11 as the gap.
  EXPECT_TRUE(f->WriteAt(12, "XY", 2).ok());  // past the end: a gap of zeros
  // Still 3 from the first Read. On a synchronous handle, a Win32 read or write at a given offset
  // also moves the file pointer, so keeping the position takes deliberate work.
  EXPECT_EQ(f->Position(), 3);
  EXPECT_EQ(f->Seek(-1, Whence::kStart), -1);
  EXPECT_EQ(f->Position(), 3);
  // 14 - 2 = 12, the start of "XY", so the next Read gets 2 bytes of the 4 asked for.
  EXPECT_EQ(f->Seek(-2, Whence::kEnd), 12);
  EXPECT_EQ(f->Read(buf, 4).bytes, 2u);
  EXPECT_EQ(f->Read(buf, 4).bytes, 0u);  // end of file
  EXPECT_EQ(f->Size(&code), 14);
  EXPECT_EQ(f->Truncate(5), 0);
  EXPECT_EQ(f->Size(&code), 5);
  EXPECT_EQ(f->Sync(), 0);
  EXPECT_EQ(f->Close(), 0);
  // A second Close is harmless and reports success, while reading after it gives the bad handle
  // code.
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(f->Read(buf, 1).os_code, kOsBadHandle);
  EXPECT_EQ(Get("p.bin"), "01234");
}

TEST_F(WindowsFileTest, WrongDirectionIsRefusedWithTheSystemsCode) {
  Put("h.txt", "abc");
  int code = -1;
  auto ro = env().Open("h.txt", Opts(false), &code);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->Write("x", 1).os_code, 5);
  EXPECT_EQ(Get("h.txt"), "abc");
}

TEST_F(WindowsFileTest, BytesStayBytes) {
  // The explicit length keeps the embedded zero byte, where a plain literal would end. Text mode
  // would alter the line ends and could take 0x1A as end of file.
  const std::string bytes("a\r\nb\nc\x1A\xC9\0z", 10);
  Put("raw.bin", bytes);
  EXPECT_EQ(Get("raw.bin"), bytes);
}

TEST_F(WindowsFileTest, FindUsesTheSystemsWildcards) {
  // b.dbf is made before A.dbf, yet the searches below expect names in order.
  for (const char* name : {"b.dbf", "A.dbf", "a.txt", "x[1].txt", "long-name.dbf"}) Put(name, "");
  ::CreateDirectoryA("sub.dbf", nullptr);
  const auto names = [&](const std::string& pattern) {
    std::string joined;
    for (const auto& e : env().FindAll(pattern)) joined += e.name + " ";
    return joined;
  };
  EXPECT_EQ(names("*.dbf"), "A.dbf b.dbf long-name.dbf sub.dbf ");
  EXPECT_EQ(names("*.DBF"), "A.dbf b.dbf long-name.dbf sub.dbf ");  // not case-sensitive
  EXPECT_EQ(names("?.dbf"), "A.dbf b.dbf ");
  EXPECT_EQ(names("a.*"), "A.dbf a.txt ");
  EXPECT_EQ(names("x[1].txt"), "x[1].txt ");
  EXPECT_EQ(names("*.none"), "");
  EXPECT_EQ(names("nodir\\*"), "");
  // The pattern has a directory, but the entry's name comes back without it.
  EXPECT_EQ(names(dir_.path() + "\\b.*"), "b.dbf ");
  EXPECT_EQ(names("*"), "A.dbf a.txt b.dbf long-name.dbf sub.dbf x[1].txt ");  // no . or ..

  const auto first = env().FindFirst("*.dbf");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "A.dbf");
  EXPECT_FALSE(first->is_directory || first->is_hidden || first->is_system);
  const auto dir = env().FindFirst("SUB.DBF");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->name, "sub.dbf");  // the name as stored
  EXPECT_TRUE(dir->is_directory);
  ::SetFileAttributesA("b.dbf", FILE_ATTRIBUTE_HIDDEN);
  // The hidden attribute is reported and does not keep the file out of the search.
  const auto hidden = env().FindFirst("b.dbf");
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->is_hidden);
  EXPECT_FALSE(env().FindFirst("missing.dbf"));
  EXPECT_TRUE(env().DirectoryExists("sub.dbf"));
  EXPECT_FALSE(env().DirectoryExists("b.dbf"));
  EXPECT_FALSE(env().DirectoryExists("none"));
}

TEST_F(WindowsFileTest, FileNamesAreNotCaseSensitive) {
  Put("TEMP2.DBF", "one file");
  EXPECT_EQ(Get("temp2.dbf"), "one file");
  EXPECT_EQ(env().Remove("Temp2.Dbf"), 0);
  EXPECT_EQ(Get("TEMP2.DBF"), "<2>");
}

TEST_F(WindowsFileTest, NamesAreCodePage437AsTyped) {
  // The space and the dot end the two hex escapes; a hex digit there would be read as part of the
  // number.
  const std::string name = "caf\x82 \x9C.txt";  // "café £.txt" in code page 437
  Put(name, "x");
  // Asking the system by the UTF-16 name checks the conversion apart from the layer itself: 0x82
  // became U+00E9 and 0x9C became U+00A3.
  EXPECT_NE(::GetFileAttributesW(L"caf\u00E9 \u00A3.txt"), INVALID_FILE_ATTRIBUTES);
  const auto found = env().FindAll("caf*");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, name);
  EXPECT_EQ(Get(name), "x");
  EXPECT_EQ(env().Remove(name), 0);
  EXPECT_EQ(FileNameFromWide(L"\u20AC.txt"), "?.txt");  // not in the code page
}

}  // namespace
}  // namespace pm::platform
