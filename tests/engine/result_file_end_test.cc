// The cut that ends a result file after this run's results: at the offset,
// below and past 4 GB (results at paper scale pass 2 GB; with 32-bit offsets
// the cut would land elsewhere or fail).
#include "engine/program/result_file_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace pm::engine {
namespace {

namespace fs = std::filesystem;

class CutAtOffsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("plurimet-cut-" + std::to_string(::getpid()) + ".txt")).string();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_BINARY, 0644);
    ASSERT_GE(fd_, 0) << path_;
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::int64_t Size() const {
    struct stat st {};
    EXPECT_EQ(::fstat(fd_, &st), 0);
    return static_cast<std::int64_t>(st.st_size);
  }
  void WriteAt(std::int64_t offset, const std::string& text) {
    ASSERT_EQ(::lseek(fd_, offset, SEEK_SET), offset);
    ASSERT_EQ(::write(fd_, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  }

  std::string path_;
  int fd_ = -1;
};

TEST_F(CutAtOffsetTest, EndsTheFileAtTheOffsetBelowAndPastFourGigabytes) {
  // An earlier, longer file's tail beyond this run's results goes.
  WriteAt(0, "1,2,3\r\n4,5,6\r\nstale tail\r\n");
  ASSERT_EQ(::lseek(fd_, 14, SEEK_SET), 14);
  EXPECT_EQ(CutAtOffset(fd_), 0);
  EXPECT_EQ(Size(), 14);

  // Results that end past 2^32 (a sparse file: nothing is written between).
  const std::int64_t far = (std::int64_t{1} << 32) + 7;
  WriteAt(far + 100, "stale");
  WriteAt(far, "x\r\n");
  EXPECT_EQ(CutAtOffset(fd_), 0);
  EXPECT_EQ(Size(), far + 3);
}

TEST(CutAtOffset, ReportsTheErrorOfAClosedDescriptor) { EXPECT_NE(CutAtOffset(-1), 0); }

}  // namespace
}  // namespace pm::engine
