/*
 * Runs one measurement from input file to result file. Both files are opened and the result is
 * emptied before parsing, so a failed run does not leave an older result looking current; an
 * unreadable input is therefore reported only after the emptying. Blocks of input pass through the
 * parser into the engine, and text is written only once all measures are ready. Failures return
 * early with a message, while output_empty follows what is known of the result file's state.
 */
#include "engine/engine_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/count_parser.h"
#include "engine/measure_engine.h"
#include "engine/results_format.h"
#include "engine/same_file.h"

namespace pm::engine {
namespace {

std::string OsError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// A file descriptor closed on every path out.
class Fd final {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: with -1 left behind the destructor closes nothing, so a caller can close
  // the descriptor itself and check the outcome.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "plurimet: reading 37%" on standard error, at most five times a second and
// only once the run has taken half a second; erased when done.
class Progress final {
 public:
  // A total of 0 also turns the display off, which keeps Update from dividing by zero.
  Progress(bool enabled, std::uint64_t total) : enabled_(enabled && total > 0), total_(total) {}
  ~Progress() {
    if (shown_) std::fputs("\r                         \r", stderr);
  }
  void Update(std::uint64_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    shown_ = true;
    // Integer division rounds down: 3 MiB of 8 MiB gives 300 / 8 = 37.
    std::fprintf(stderr, "\rplurimet: reading %3d%%", static_cast<int>(done * 100 / total_));
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::uint64_t total_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
};

ssize_t ReadSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buf, n);
    // errno means something only after a negative result; a signal that interrupts the read before
    // any data came leads to another try.
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Writes everything; returns 0 or errno.
int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may accept only part of the text, so the next call continues at offset done.
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace

std::string EmptyFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return OsError("cannot empty the result file", path, errno);
  // Closing by hand reports an error that the destructor would drop.
  if (::close(fd.Release()) != 0) return OsError("cannot empty the result file", path, errno);
  return "";
}

RunResult RunEngine(const RunSettings& settings) {
  RunResult result;
  Fd in(::open(settings.input.c_str(), O_RDONLY | O_CLOEXEC));
  // Saved now because the calls below can overwrite errno before the input's failure is reported.
  const int open_errno = errno;
  struct stat in_stat {};
  const bool have_in_stat = in.get() >= 0 && ::fstat(in.get(), &in_stat) == 0;

  // Opened without O_TRUNC: the path may lead to the input itself, and truncating here would
  // destroy the data before the comparison below.
  Fd out(::open(settings.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    result.message = OsError("cannot create the result file", settings.output, errno);
    return result;
  }
  if (have_in_stat && SameFile(in.get(), out.get())) {
    result.message = "the result file " + settings.output + " is the input file; it was left unchanged";
    return result;
  }
  if (::ftruncate(out.get(), 0) != 0) {
    result.message = OsError("cannot empty the result file", settings.output, errno);
    return result;
  }
  result.output_empty = true;
  if (in.get() < 0) {
    result.message = OsError("cannot open the input file", settings.input, open_errno);
    return result;
  }
  // A directory can be opened read-only, so it has to be told apart by its mode.
  if (have_in_stat && S_ISDIR(in_stat.st_mode)) {
    result.message = OsError("cannot read the input file", settings.input, EISDIR);
    return result;
  }

  MeasureEngine engine(settings.products);
  CountParser parser(engine);
  // Only a regular file has a size to measure progress against; a pipe or terminal shows none.
  Progress progress(settings.show_progress && have_in_stat && S_ISREG(in_stat.st_mode),
                    have_in_stat ? static_cast<std::uint64_t>(in_stat.st_size) : 0);
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t got = ReadSome(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      result.message = OsError("cannot read the input file", settings.input, errno);
      return result;
    }
    if (got == 0) break;
    // Blocks are cut at arbitrary bytes, so a row may be spread over two calls.
    if (!parser.Feed(buffer.data(), static_cast<std::size_t>(got))) {
      result.message = DescribeInputError(settings.input, parser.error());
      return result;
    }
    done += static_cast<std::uint64_t>(got);
    progress.Update(done);
  }
  // Some errors show only once the input is known to have ended.
  if (!parser.Finish()) {
    result.message = DescribeInputError(settings.input, parser.error());
    return result;
  }

  std::vector<ColumnMeasures> measures;
  InputError error;
  if (!engine.Finish(&measures, &error)) {
    result.message = DescribeInputError(settings.input, error);
    return result;
  }
  const std::string text = FormatResults(measures);
  if (const int err = WriteAll(out.get(), text); err != 0) {
    // Part of the text may already be in the file; it is cut to nothing so that it can't pass for
    // a full result.
    result.output_empty = ::ftruncate(out.get(), 0) == 0;
    result.message = OsError("cannot write the result file", settings.output, err);
    return result;
  }
  // Some file systems report a failed write only at close. The descriptor is then gone, so the
  // file is emptied by path, after errno has been saved.
  if (::close(out.Release()) != 0) {
    const int err = errno;
    result.output_empty = EmptyFile(settings.output).empty();
    result.message = OsError("cannot write the result file", settings.output, err);
    return result;
  }
  result.ok = true;
  result.output_empty = false;
  return result;
}

}  // namespace pm::engine
