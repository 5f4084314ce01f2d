/*
 * Carries out one run from input file to result file. The output is opened, compared with the
 * files to be read and emptied before the input is parsed; labels and the user's matrix follow.
 * Triples may then go through a streamed computation that writes its own output; otherwise a
 * parser feeds rows through a sink to the measure engine, and the finished text is written in one
 * go. Each failure returns a RunResult with a message, and output_empty tracks whether the result
 * file is known to be empty. Both successful paths end in close_output.
 */
#include "engine/program/engine_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/readers/count_parser.h"
#include "engine/readers/name_lines.h"
#include "engine/measures/diversity_measures.h"
#include "engine/measures/measure_engine.h"
#include "engine/output/results_format.h"
#include "engine/program/result_file_end.h"
#include "engine/program/same_file.h"
#include "engine/program/streamed_run.h"
#include "engine/readers/triple_parser.h"

namespace pm::engine {
namespace {

// The error number is passed in rather than read from errno here, so a caller can report one it
// saved before making other system calls.
std::string OsError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// A file descriptor closed on every path out.
class Fd final {
 public:
  // A negative number, as a failed open returns, is accepted and simply never closed; callers test
  // get() themselves.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, because two owners would close the same number twice, and by the second time it
  // could belong to another open file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, so the caller can call close itself and see its result without the
  // destructor closing the number again.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "plurimet: reading 37%", then "plurimet: computing 45%", on standard
// error, at most five times a second and only once the run has taken half a
// second; erased when done.
class Progress final {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() {
    // The blanks have to cover the longest line shown: "plurimet: computing 100%" takes 24
    // characters. A longer phase name may need more of them.
    if (shown_) std::fputs("\r                           \r", stderr);
  }
  void Update(const char* phase, std::uint64_t done, std::uint64_t total) {
    // A total of 0 means the size is unknown, as for a pipe. Nothing is shown then, and the
    // division below never sees a zero.
    if (!enabled_ || total == 0) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    shown_ = true;
    // The carriage return makes each update overwrite the last, and %3d keeps the width steady
    // from 5% to 100%. The percentage is rounded down: 379 of 1000 shows 37%.
    std::fprintf(stderr, "\rplurimet: %s %3d%%", phase, static_cast<int>(done * 100 / total));
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
};

ssize_t ReadSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buf, n);
    // A signal can interrupt read before any data arrives; that is no error, so the call is
    // repeated. Callers get 0 at the end of the file, or a negative value with errno set.
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Writes everything; returns 0 or errno.
int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text. If 4096 of 10000 bytes are taken, the next call starts
    // at byte 4096 with 5904 left.
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

// Reads the label file: one label per line (CR LF or LF, the last line end
// optional), trailing blanks dropped.
std::string ReadLabels(const std::string& path, std::vector<std::string>* labels) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return OsError("cannot open the label file", path, errno);
  std::string text;
  // The file is collected whole before it is split, so a label that straddles two reads stays in
  // one piece. On a read error *labels is left untouched.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ReadSome(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return OsError("cannot read the label file", path, errno);
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  *labels = NameLines(text);
  return "";
}

}  // namespace

// Truncates whatever the path names, without comparing it with the input files; a caller has to
// have ruled that out first.
std::string EmptyFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return OsError("cannot empty the result file", path, errno);
  // Closed by hand because close can still report an error, which the destructor would drop.
  if (::close(fd.Release()) != 0) return OsError("cannot empty the result file", path, errno);
  return "";
}

// The order of the steps matters: compare files, empty the output, then report input errors. A
// missing input therefore still clears old results, while an output that is also an input is
// refused before anything is cut.
RunResult RunEngine(const RunSettings& settings) {
  RunResult result;
  Fd in(::open(settings.input.c_str(), O_RDONLY | O_CLOEXEC));
  // Saved at once because the calls below can overwrite errno, and a failed open of the input is
  // reported only after the output has been emptied.
  const int open_errno = errno;
  struct stat in_stat {};
  const bool have_in_stat = in.get() >= 0 && ::fstat(in.get(), &in_stat) == 0;

  // Opened without O_TRUNC: the path may name the input, and truncating here would destroy it
  // before the comparison below.
  Fd out(::open(settings.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    result.message = OsError("cannot create the result file", settings.output, errno);
    return result;
  }
  // A device or a pipe (/dev/null, /dev/stdout, NUL) is written, never
  // emptied: only a regular file can hold stale results.
  struct stat out_stat {};
  const bool regular_out = ::fstat(out.get(), &out_stat) == 0 && S_ISREG(out_stat.st_mode);
  if (!regular_out) {
    // Nothing to empty and nothing that can be the input file.
  } else if (have_in_stat && SameFile(in.get(), out.get())) {
    result.message = "the result file " + settings.output + " is the input file; it was left unchanged";
    return result;
  }
  if (regular_out && settings.csv && settings.labels) {
    // Opened only for the comparison. If that fails nothing is said here; ReadLabels opens the
    // file again and reports the error, by which time the output has been emptied.
    const Fd labels_fd(::open(settings.labels->c_str(), O_RDONLY | O_CLOEXEC));
    if (labels_fd.get() >= 0 && SameFile(labels_fd.get(), out.get())) {
      result.message = "the result file " + settings.output + " is the label file; it was left unchanged";
      return result;
    }
  }
  // The matrix and row name files get the same protection as the input. Names that were not given,
  // or that cannot be opened, are passed over at this point.
  for (const std::optional<std::string>& read : {settings.diversity.matrix_file, settings.diversity.row_names_file}) {
    if (!regular_out || !read) continue;
    const Fd read_fd(::open(read->c_str(), O_RDONLY | O_CLOEXEC));
    if (read_fd.get() >= 0 && SameFile(read_fd.get(), out.get())) {
      result.message = "the result file " + settings.output + " is the input file " + *read + "; it was left unchanged";
      return result;
    }
  }
  if (regular_out) {
    if (::ftruncate(out.get(), 0) != 0) {
      result.message = OsError("cannot empty the result file", settings.output, errno);
      return result;
    }
    // From here on a failure before anything is written can simply return, since the flag is
    // already right. Later steps that may have written something set it again.
    result.output_empty = true;
  }
  if (in.get() < 0) {
    result.message = OsError("cannot open the input file", settings.input, open_errno);
    return result;
  }
  // Opening a directory for reading succeeds on POSIX systems and only read fails, so it is caught
  // here, before time goes into labels and matrix.
  if (have_in_stat && S_ISDIR(in_stat.st_mode)) {
    result.message = OsError("cannot read the input file", settings.input, EISDIR);
    return result;
  }

  // The labels are read first, so that a missing label file shows at once,
  // not after the computation.
  std::vector<std::string> labels;
  if (settings.csv && settings.labels) {
    if (std::string message = ReadLabels(*settings.labels, &labels); !message.empty()) {
      result.message = std::move(message);
      return result;
    }
  }

  DiversityRun diversity(settings.diversity, settings.products.threads);
  if (std::string message = diversity.ReadMatrix(); !message.empty()) {
    result.message = std::move(message);
    return result;
  }

  Progress progress(settings.show_progress);
  // Shared by the streamed and the in-memory path, and the only place that sets ok. It must be
  // called after the last byte is written, since the file is cut at the current offset.
  auto close_output = [&]() {
    // The file ends with this run's results: whatever another writer put
    // there since it was emptied, beyond them, goes.
    if (regular_out) {
      if (const int err = CutAtOffset(out.get()); err != 0) {
        result.output_empty = ::ftruncate(out.get(), 0) == 0;
        result.message = OsError("cannot write the result file", settings.output, err);
        return result;
      }
    }
    // close may be the first call to report a failed write. The descriptor is gone afterwards, so
    // the file is emptied through its path, and errno is saved first because EmptyFile makes
    // system calls of its own.
    if (::close(out.Release()) != 0) {
      const int err = errno;
      result.output_empty = regular_out && EmptyFile(settings.output).empty();
      result.message = OsError("cannot write the result file", settings.output, err);
      return result;
    }
    result.ok = true;
    result.output_empty = false;
    return result;
  };

  // Triples from a file, with nothing asked beyond the twelve: computed in
  // two passes when the units come grouped (streamed_run.h), else in memory.
  if (settings.triples && !settings.diversity.Active() && have_in_stat && S_ISREG(in_stat.st_mode)) {
    const auto size = static_cast<std::uint64_t>(in_stat.st_size);
    const StreamSettings stream{settings.input, settings.output, settings.csv,
                                settings.labels ? &labels : nullptr, settings.products.threads,
                                [&progress, size](const char* pass, std::uint64_t done) {
                                  progress.Update(pass, done, size);
                                }};
    const StreamResult streamed =
        RunStreamed(in.get(), stream, [&](const std::string& text) { return WriteAll(out.get(), text); });
    if (streamed.status == StreamStatus::kFailed) {
      // The streamed run writes through the callback above, so part of the results may already be
      // in the file; they are cut away again.
      result.output_empty = regular_out && ::ftruncate(out.get(), 0) == 0;
      result.message = streamed.message;
      return result;
    }
    if (streamed.status == StreamStatus::kDone) return close_output();
    // Any other status means the streamed run did not apply. It may have moved the read position,
    // so the in-memory path starts again from byte 0; without this it could miss rows.
    if (::lseek(in.get(), 0, SEEK_SET) != 0) {
      result.message = OsError("cannot read the input file", settings.input, errno);
      return result;
    }
  }

  ProductOptions products = settings.products;
  // The callback holds a reference to progress, which is declared before the engine and so
  // outlives it. Declaring them the other way round could leave the engine with a dangling
  // reference.
  products.progress = [&progress](std::size_t done, std::size_t total) {
    progress.Update("computing", done, total);
  };
  MeasureEngine engine(products);
  if (settings.diversity.matrix_file) engine.SkipCosines();  // the user's similarities replace them
  // The grid parser has the sink from the start and can pass rows on while it reads. The triple
  // parser gets it only in Finish, so no triple reaches the engine before the whole input is read.
  RowSink& sink = diversity.Sink(engine);
  CountParser grid(sink);
  TripleParser triples;
  auto feed = [&](const char* data, std::size_t n) {
    return settings.triples ? triples.Feed(data, n) : grid.Feed(data, n);
  };
  auto parse_error = [&]() -> const InputError& { return settings.triples ? triples.error() : grid.error(); };

  const bool sized = have_in_stat && S_ISREG(in_stat.st_mode);
  // Size 0 stands for an input of unknown length, which also keeps the reading progress silent.
  const std::uint64_t size = sized ? static_cast<std::uint64_t>(in_stat.st_size) : 0;
  if (settings.triples && sized) triples.ExpectBytes(size);
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t got = ReadSome(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      result.message = OsError("cannot read the input file", settings.input, errno);
      return result;
    }
    if (got == 0) break;
    if (!feed(buffer.data(), static_cast<std::size_t>(got))) {
      result.message = DescribeInputError(settings.input, parse_error());
      return result;
    }
    done += static_cast<std::uint64_t>(got);
    progress.Update("reading", done, size);
    // done equals got only after the first read, so the estimate is made at most once. It is
    // skipped when that read covered the whole file or held no complete row.
    if (!settings.triples && sized && done == static_cast<std::uint64_t>(got) && done < size && grid.rows() > 0) {
      // Room for the cells of the whole grid, judged from the first chunk,
      // set aside at once rather than grown and copied as the rows come.
      const double per_byte = static_cast<double>(grid.nonzero_cells()) / static_cast<double>(done);
      // Adds a tenth and 1024 cells in case later rows are denser. With 262144 nonzero cells in
      // the first 1048576 bytes, per_byte is 0.25, and a file of 100000000 bytes gives 27501024
      // cells.
      sink.ExpectCells(static_cast<std::uint64_t>(per_byte * 1.1 * static_cast<double>(size)) + 1024);
    }
  }
  if (!(settings.triples ? triples.Finish(sink) : grid.Finish())) {
    result.message = DescribeInputError(settings.input, parse_error());
    return result;
  }
  // The number of labels is checked before the computation, which can take
  // minutes.
  const std::size_t columns = settings.triples ? triples.column_keys().size() : grid.columns();
  if (settings.csv && settings.labels && labels.size() != columns) {
    result.message = *settings.labels + ": the label file has " + std::to_string(labels.size()) + " label" +
                     (labels.size() == 1 ? "" : "s") + " (one per line); the matrix has " +
                     std::to_string(columns) + " column" + (columns == 1 ? "" : "s");
    return result;
  }

  std::vector<ColumnMeasures> measures;
  InputError error;
  if (!engine.Finish(&measures, &error)) {
    // error.column counts from 1, with 0 for an error tied to no column, so the zero test also
    // guards the index below.
    if (settings.triples && error.column != 0) {
      // Columns of triples are known by their keys, not by a position.
      result.message = settings.input + ", column " + Shown(triples.column_keys()[error.column - 1]) + ": " +
                       error.what;
    } else {
      result.message = DescribeInputError(settings.input, error);
    }
    return result;
  }

  ExtraValues extra;
  // Needs the measures from engine.Finish, so it comes after it. Row keys exist only for triples;
  // a grid passes null. The extra names and values go to the csv format alone.
  if (std::string message = diversity.Finish(settings.triples ? &triples.row_keys() : nullptr, settings.input,
                                             &measures, &extra);
      !message.empty()) {
    result.message = std::move(message);
    return result;
  }

  std::string text;
  if (settings.csv) {
    if (!settings.labels) {  // else read and counted above
      // Labels from a file were already checked against the column count, so just the default case
      // is filled in here.
      labels = settings.triples ? triples.column_keys() : DefaultLabels(measures.size());
    }
    text = FormatCsv(measures, labels, extra.names, extra.values);
  } else {
    text = FormatResults(measures);
  }
  // The text is complete before the first byte goes out, so on this path a regular output stays
  // empty during the whole computation. If writing stops part way, as on a full disk, the partial
  // results are cut away.
  if (const int err = WriteAll(out.get(), text); err != 0) {
    result.output_empty = regular_out && ::ftruncate(out.get(), 0) == 0;
    result.message = OsError("cannot write the result file", settings.output, err);
    return result;
  }
  return close_output();
}

}  // namespace pm::engine
