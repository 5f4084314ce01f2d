// The plain file operations on real files in a scratch directory.
#include "textio/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/process/scripted_reporter.h"
#include "tests/textio/temp_dir.h"

namespace pm::textio {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// The file operations report through failures, which holds a pointer to the reporter, so these
// members must keep this order. Relative names resolve in the scratch directory.
class FileUtilsTest : public ::testing::Test {
 protected:
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  FileUtils files{platform::DefaultEnv(), failures};
};

// The cut takes three steps: go to the last byte, go back two more, then write zero bytes, which
// ends the file at the current position. With 10 bytes the position goes to 9, then 7, and 7 bytes
// stay.
TEST_F(FileUtilsTest, TailCutKeepsAllButTheLastThreeBytes) {
  struct Case {
    std::size_t size;
    std::int64_t first_seek;   // FSEEK(h, -1, 2)
    std::int64_t second_seek;  // FSEEK(h, -2, 1); -1 when refused
    std::size_t kept;
  };
  // A seek to before the start is refused and leaves the position alone. With 2 bytes the first
  // seek gives 1, the second would give -1 and is refused, so the cut falls at 1 and one byte
  // stays.
  const Case cases[] = {{10, 9, 7, 7}, {3, 2, 0, 0}, {2, 1, -1, 1}, {1, 0, -1, 0}, {0, -1, -1, 0}};
  for (const auto& c : cases) {
    const std::string bytes = std::string("0123456789").substr(0, c.size);
    WriteBytes("f3.txt", bytes);
    const int h = files.FOPEN("f3.txt", 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.FSEEK(h, -1, 2), c.first_seek) << c.size;
    EXPECT_EQ(files.FSEEK(h, -2, 1), c.second_seek) << c.size;
    EXPECT_EQ(files.FWRITE(h, "", 0), 0);
    EXPECT_TRUE(files.FCLOSE(h));
    EXPECT_EQ(ReadBytes("f3.txt"), bytes.substr(0, c.kept)) << c.size;
  }
}

TEST_F(FileUtilsTest, ReadThenZeroLengthWriteRemovesTheLastByteAlone) {
  WriteBytes("plurimet.txt", "ab\r\n\x1A");
  const int h = files.FOPEN("plurimet.txt", 2);
  EXPECT_EQ(files.FSEEK(h, -1, 2), 4);
  std::string buffer(1, ' ');
  EXPECT_EQ(files.FREAD(h, buffer, 1), 1);
  EXPECT_EQ(buffer, "\x1A");
  // A seek by zero from the current position reports it without moving: the read took it from 4 to
  // 5, the end of the five bytes.
  EXPECT_EQ(files.FSEEK(h, 0, 1), 5);
  EXPECT_EQ(files.FREAD(h, buffer, 1), 0) << "end of file";
  EXPECT_EQ(files.FSEEK(h, -1, 1), 4);
  // The count of 0 overrides the three characters given: none is written, and the file ends at
  // position 4, just before the 0x1A.
  EXPECT_EQ(files.FWRITE(h, "xyz", 0), 0);
  EXPECT_TRUE(files.FCLOSE(h));
  EXPECT_EQ(ReadBytes("plurimet.txt"), "ab\r\n");
}

TEST_F(FileUtilsTest, WritesMoveThePositionAndCountLimitsTheBytes) {
  WriteBytes("a.txt", "0123456789");
  const int h = files.FOPEN("a.txt", 2);
  // Without a third argument the seek counts from the start of the file.
  EXPECT_EQ(files.FSEEK(h, 2), 2);
  // Three bytes go to positions 2 to 4, and the next write, given no count, puts both its
  // characters at 5 and 6. A write of one or more bytes does not shorten the file, so 789 stays.
  EXPECT_EQ(files.FWRITE(h, "abcdef", 3), 3);
  EXPECT_EQ(files.FWRITE(h, "XY"), 2);
  // Moving past the end does not lengthen the file by itself; it still has 10 bytes when closed.
  EXPECT_EQ(files.FSEEK(h, 12, 0), 12) << "beyond the end is allowed";
  EXPECT_TRUE(files.FCLOSE(h));
  EXPECT_FALSE(files.FCLOSE(h)) << "a closed handle names no file";
  EXPECT_EQ(ReadBytes("a.txt"), "01abcXY789");
}

TEST_F(FileUtilsTest, InvalidHandleAndMissingFileDoNothing) {
  EXPECT_EQ(files.FOPEN("missing.txt", 2), -1);
  EXPECT_EQ(files.last_error(), 2);
  std::string buffer(4, ' ');
  // A failed FOPEN returns -1, so this is what a caller passes on who did not check it. FWRITE
  // answers 0 here, the same value as a successful zero-length cut, so its result alone cannot
  // tell the two apart.
  EXPECT_EQ(files.FSEEK(-1, 0, 2), -1);
  EXPECT_EQ(files.FREAD(-1, buffer, 4), 0);
  EXPECT_EQ(files.FWRITE(-1, "x"), 0);
  EXPECT_FALSE(files.FCLOSE(-1));
  EXPECT_FALSE(std::filesystem::exists("missing.txt")) << "FOPEN never creates";
  EXPECT_EQ(files.FERASE("missing.txt"), -1);
  // These operations tell of failure through their return values and last_error; the reporter is
  // not asked for a retry.
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(FileUtilsTest, MemoWriteAddsTheEndByteAndReplaces) {
  WriteBytes("results.txt", "old content that is longer");
  EXPECT_TRUE(files.MEMOWRIT("results.txt", "data"));
  EXPECT_EQ(ReadBytes("results.txt"), "data\x1A");
  // The end byte is added to an empty text too, so the file has one byte and not none.
  EXPECT_TRUE(files.MEMOWRIT("results2.txt", ""));
  EXPECT_EQ(ReadBytes("results2.txt"), "\x1A");
  EXPECT_FALSE(files.MEMOWRIT("no/such/dir/results.txt", "data"));
  EXPECT_NE(files.last_error(), 0);
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(FileUtilsTest, FileIsTrueOnlyForVisibleOrdinaryFiles) {
  WriteBytes("results.txt", "x");
  WriteBytes(".hidden.txt", "x");
  // The directory has a name like a text file's, so its type is all that can rule it out.
  std::filesystem::create_directory("results2.txt");
  EXPECT_TRUE(files.FILE_("results.txt"));
  // The pattern also fits the directory results2.txt; one visible ordinary file among the matches
  // is enough.
  EXPECT_TRUE(files.FILE_("res*.t?t"));
  EXPECT_FALSE(files.FILE_("results2.txt"));
  EXPECT_FALSE(files.FILE_(".hidden.txt"));
  EXPECT_FALSE(files.FILE_("labels.dbf"));
  EXPECT_FALSE(files.FILE_(""));
  EXPECT_EQ(files.FERASE("results.txt"), 0);
  EXPECT_FALSE(files.FILE_("results.txt"));
}

TEST_F(FileUtilsTest, FileWithWildcardsLooksAtEveryMatch) {
  // A directory and a hidden file sort before the plain file that matches.
  std::filesystem::create_directory("a.dat");
  WriteBytes(".b.dat", "x");
  EXPECT_FALSE(files.FILE_("*.dat")) << "only a directory and a hidden file match";
  // This name sorts after both earlier entries, so a search that stopped at its first match would
  // still answer false.
  WriteBytes("b.dat", "x");
  EXPECT_TRUE(files.FILE_("*.dat"));
  EXPECT_TRUE(files.FILE_("?.dat"));
  EXPECT_FALSE(files.FILE_("a.dat"));
}

// Each way a file can be held: the exclusive lock of an open table, or the
// shared lock of a reader; the second opener is this very process.
platform::LockMode kHeldModes[] = {platform::LockMode::kExclusive, platform::LockMode::kShared};

// Opens the file under the given lock and hands it to the caller, who holds the lock until calling
// Close. The check is a non-fatal one because a fatal gtest assertion cannot be used in a function
// that returns a value.
std::unique_ptr<platform::File> Hold(const std::string& name, platform::LockMode lock) {
  platform::OpenOptions options;
  options.lock = lock;
  int code = 0;
  auto file = platform::DefaultEnv().Open(name, options, &code);
  EXPECT_TRUE(file) << code;
  return file;
}

TEST_F(FileUtilsTest, AHeldFileIsNeitherErasedNorReplaced) {
  for (const platform::LockMode lock : kHeldModes) {
    SCOPED_TRACE(static_cast<int>(lock));
    // Both files are written anew in each round, since the end of the round before erased one and
    // replaced the other.
    WriteBytes("temp.dbf", "the matrix");
    WriteBytes("temp.txt", "held text");
    auto table = Hold("temp.dbf", lock);
    auto text = Hold("temp.txt", lock);

    EXPECT_EQ(files.FERASE("temp.dbf"), -1);
    // Code 32 is what a held file gives in each of the operations tried here, under the exclusive
    // and the shared lock alike.
    EXPECT_EQ(files.last_error(), 32);
    EXPECT_FALSE(files.MEMOWRIT("temp.txt", "new"));
    EXPECT_EQ(files.last_error(), 32);
    // Of these operations the copy is the one that goes through the reporter, so it needs an
    // answer; false makes it give up instead of trying again.
    reporter.answers = {false};
    EXPECT_FALSE(files.SYS_COPYFILE("temp.dbf", "temp.txt"));
    ASSERT_EQ(reporter.seen.size(), 1u);
    EXPECT_EQ(reporter.messages[0], "Error BASE/2012  Create error: temp.txt");
    EXPECT_EQ(reporter.seen[0].oscode, 32);
    // Cleared for the second round, which again expects exactly one error and reads the first
    // message.
    reporter.seen.clear();
    reporter.messages.clear();
    WriteBytes("header.txt", "h\x1A");
    // The header serves as both inputs, so they can be read and the held target is the sole cause
    // of failure.
    EXPECT_FALSE(files.JoinTextFiles("header.txt", "header.txt", "temp.txt"));
    EXPECT_EQ(files.last_error(), 32);
    // The old contents are intact, which shows that the refusal comes before a target is emptied.
    EXPECT_EQ(ReadBytes("temp.dbf"), "the matrix");
    EXPECT_EQ(ReadBytes("temp.txt"), "held text");

    // Once the holders let go, both can go.
    table->Close();
    text->Close();
    EXPECT_EQ(files.FERASE("temp.dbf"), 0);
    EXPECT_TRUE(files.MEMOWRIT("temp.txt", "new"));
  }
}

TEST_F(FileUtilsTest, AHeldFileInTheTemporaryDirectoryIsNotReplaced) {
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string f3 = dir.path() + "/f3.txt";
  WriteBytes(f3, "another run's input");
  auto holder = Hold(f3, platform::LockMode::kShared);
  // In the temporary directory a link with the target's name is replaced by a new file. A held
  // ordinary file there must still be refused, or another run would lose its input.
  EXPECT_FALSE(files.MEMOWRIT(f3, "1,2"));
  EXPECT_EQ(files.last_error(), 32);
  EXPECT_EQ(ReadBytes(f3), "another run's input");
  holder->Close();
  EXPECT_TRUE(files.MEMOWRIT(f3, "1,2"));
  unsetenv("TMPDIR");
}

TEST_F(FileUtilsTest, CopyIsByteForByte) {
  // The explicit length of 7 keeps the zero byte and the x after it; without it the string would
  // stop at the zero byte. The final 0x1A is copied as data like the rest.
  const std::string bytes = std::string("a,b\r\n\0x", 7) + std::string(20000, 'z') + "\x1A";
  WriteBytes("labels.txt", bytes);
  WriteBytes("labels.csv", "older and longer target content ...................");
  EXPECT_TRUE(files.SYS_COPYFILE("labels.txt", "labels.csv"));
  EXPECT_EQ(ReadBytes("labels.csv"), bytes);
  WriteBytes("empty.txt", "");
  // An empty source still has to create its target, although there is no byte to write.
  EXPECT_TRUE(files.SYS_COPYFILE("empty.txt", "empty.csv"));
  EXPECT_TRUE(std::filesystem::exists("empty.csv"));
  EXPECT_EQ(ReadBytes("empty.csv"), "");
  // A source still open through FOPEN can be copied.
  const int h = files.FOPEN("labels.txt", 2);
  // The handle from FOPEN, opened for reading and writing, does not stop the copy from reading the
  // same file.
  EXPECT_TRUE(files.SYS_COPYFILE("labels.txt", "again.csv"));
  files.FCLOSE(h);
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(FileUtilsTest, CopyFailuresAreReportedWithRetryAndDefault) {
  // Missing source: default gives false and no target.
  reporter.answers = {false};
  EXPECT_FALSE(files.SYS_COPYFILE("labels.txt", "labels.csv"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error BASE/2012  Open error: labels.txt");
  EXPECT_EQ(reporter.seen[0].oscode, 2);
  // Both ways out are offered: a retry, and a default that makes the call return false.
  EXPECT_TRUE(reporter.seen[0].canretry && reporter.seen[0].candefault);
  EXPECT_FALSE(std::filesystem::exists("labels.csv"));

  // Retry after the source appeared succeeds.
  reporter.seen.clear();
  reporter.messages.clear();
  // The source is created during the report, so the retry that follows the answer true finds it,
  // and one error is all that is recorded.
  reporter.during = [](ErrorRecord&) { WriteBytes("labels.txt", "abc"); };
  reporter.answers = {true};
  EXPECT_TRUE(files.SYS_COPYFILE("labels.txt", "labels.csv"));
  EXPECT_EQ(reporter.seen.size(), 1u);
  EXPECT_EQ(ReadBytes("labels.csv"), "abc");
  // Without this reset the hook would write labels.txt again during the next error.
  reporter.during = nullptr;

  // A target that cannot be created.
  reporter.messages.clear();
  reporter.answers = {false};
  // The source exists by now, so the target's missing directory is what fails. The message names
  // the target and says Create where the earlier one said Open.
  EXPECT_FALSE(files.SYS_COPYFILE("labels.txt", "no/such/labels.csv"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error BASE/2012  Create error: no/such/labels.csv");
}

TEST_F(FileUtilsTest, JoinTakesEachFileUpToItsFinalEndByteThenOneEndByte) {
  WriteBytes("plurimet.txt", "\"V1\",\"V2\"\r\n\x1A");
  // The bytes after the last 0x1A are dropped along with it. The header's own end byte goes too,
  // so the joined file has a single one, at its end.
  WriteBytes("temp.txt", "1,2\r\n3,4\r\n\x1A" "stale");
  WriteBytes("plurimet.csv", "previous run, longer than the new file .............");
  EXPECT_TRUE(files.JoinTextFiles("plurimet.txt", "temp.txt", "plurimet.csv"));
  EXPECT_EQ(ReadBytes("plurimet.csv"), "\"V1\",\"V2\"\r\n1,2\r\n3,4\r\n\x1A");

  // A 0x1A inside a label is data: every row after it is kept. A file
  // without any 0x1A (the header file after its end byte was dropped) is
  // taken whole; so is a 0x1A far beyond the first read.
  WriteBytes("plurimet.txt", "\"LABEL\"\r\n");
  // Four 0x1A bytes stand before the last one. Cutting at the first would lose nearly the whole
  // text; cutting at the last keeps the three rows.
  WriteBytes("temp.txt", "\"a\x1A\",1\r\n\"b\x1A\x1A\",2\r\n\"c\",3\r\n\x1A");
  EXPECT_TRUE(files.JoinTextFiles("plurimet.txt", "temp.txt", "plurimet.csv"));
  EXPECT_EQ(ReadBytes("plurimet.csv"), "\"LABEL\"\r\n\"a\x1A\",1\r\n\"b\x1A\x1A\",2\r\n\"c\",3\r\n\x1A");
  std::string big;
  // The 3000 rows come to about 32,000 bytes with a 0x1A in each, so the search for the last one
  // has to go on past many earlier ones.
  for (int i = 0; i < 3000; ++i) big += "\"\x1A" + std::to_string(i) + "\",1\r\n";
  WriteBytes("temp.txt", big + "\x1A");
  EXPECT_TRUE(files.JoinTextFiles("plurimet.txt", "temp.txt", "plurimet.csv"));
  EXPECT_EQ(ReadBytes("plurimet.csv"), "\"LABEL\"\r\n" + big + "\x1A");

  WriteBytes("none.txt", "");
  // Two empty inputs are no failure: the result is the end byte alone.
  EXPECT_TRUE(files.JoinTextFiles("none.txt", "none.txt", "both.csv"));
  EXPECT_EQ(ReadBytes("both.csv"), "\x1A");

  // The missing second input is found before the target is created, so no half-joined file is left
  // behind.
  EXPECT_FALSE(files.JoinTextFiles("plurimet.txt", "missing.txt", "out.csv"));
  EXPECT_FALSE(std::filesystem::exists("out.csv"));
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(FileUtilsTest, FilesInTheTemporaryDirectoryAreNotCreatedThroughLinks) {
  // The scratch directory stands in for the shared temporary directory.
  setenv("TMPDIR", dir.path().c_str(), 1);
  WriteBytes("victim", "precious");
  // The link sits at the very name about to be written. Following it would put the new text into
  // victim.
  std::filesystem::create_symlink(dir.path() + "/victim", dir.path() + "/f3.txt");
  EXPECT_TRUE(files.MEMOWRIT(dir.path() + "/f3.txt", "1,2"));
  EXPECT_EQ(ReadBytes("victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() + "/f3.txt"));
  EXPECT_EQ(ReadBytes("f3.txt"), "1,2\x1A");
  struct stat st {};
  ASSERT_EQ(stat("f3.txt", &st), 0);
  // The new file can be read and written by its owner and by no other user, which matters in a
  // directory that users share.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace pm::textio
