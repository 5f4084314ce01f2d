// Whole-run timing of the table store at the size of the largest matrix the
// program accepts, next to cp of the same file:
//
//   table_store_bench [work-dir] [records] [conversions]
//
// 1. creates a table of 1023 N(15,5) fields and fills 20,000 records through
//    DBAPPEND and field assignment by name (integers, as the matrix import
//    stores counts), then closes it;
// 2. opens it again and reads every field of every record by name;
// 3. copies the file with cp;
// 4. times the number to field text conversion for integers and for doubles,
//    and field text back to numbers.
// Prints the seconds of each step and the ratio the goal is stated in:
// steps 1 and 2 together within 3 times cp, the close's flush to disk (which
// cp does not do) reported apart; then the same in CPU seconds (user and
// system of each step, the close apart), which a shared machine disturbs
// less than the wall time. The table of an earlier run is removed first, so
// that the fill, like cp, writes a new file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/failures.h"
#include "core/process_end.h"
#include "platform/env.h"
#include "table/number_text.h"
#include "table/work_areas.h"

namespace {

constexpr int kFields = 1023;

class QuitReporter final : public pm::Reporter {
 public:
  pm::ReporterAnswer Report(pm::ErrorRecord& record) override {
    std::fprintf(stderr, "unexpected failure: %s\n", pm::ERRORMESSAGE(record).c_str());
    throw pm::ProcessQuit{1};
  }
};

double Seconds(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User + system seconds of this process (RUSAGE_SELF) or of its waited-for
// children (RUSAGE_CHILDREN): on a shared machine these move less than the
// wall time.
struct Cpu {
  double user = 0;
  double sys = 0;
  double total() const { return user + sys; }
  Cpu operator-(const Cpu& o) const { return {user - o.user, sys - o.sys}; }
};
Cpu CpuNow(int who) {
  rusage u{};
  getrusage(who, &u);
  return {static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6,
          static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6};
}

// Conversions per second of fn over count calls.
double Rate(long count, const std::function<void(long)>& fn) {
  const double s = Seconds([&] {
    for (long i = 0; i < count; ++i) fn(i);
  });
  return static_cast<double>(count) / s;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "table_store_bench";
  const long records = argc > 2 ? std::atol(argv[2]) : 20000;
  const long conversions = argc > 3 ? std::atol(argv[3]) : 10'000'000;
  fs::create_directories(dir);
  const std::string table = (dir / "matrix").string();
  const std::string file = table + ".dbf";

  pm::platform::Env& env = pm::platform::DefaultEnv();
  QuitReporter reporter;
  pm::Failures failures(&reporter);
  std::vector<std::string> names;
  pm::table::FieldList fields;
  for (int i = 1; i <= kFields; ++i) {
    names.push_back("V" + std::to_string(i));
    fields.push_back({names.back(), 'N', 15, 5, 0});
  }

  double sum = 0;
  try {
    pm::table::WorkAreas areas(env, failures);
    // A table left by an earlier run would be cut to nothing by the
    // creation, which cp's fresh target does not pay for.
    fs::remove(file);
    const Cpu cpu_start = CpuNow(RUSAGE_SELF);
    const double fill = Seconds([&] {
      if (!areas.CreateInCurrentArea(table, fields)) std::exit(1);
      for (long r = 0; r < records; ++r) {
        areas.DBAPPEND();
        for (int f = 0; f < kFields; ++f) {
          areas.FieldPut(names[static_cast<std::size_t>(f)], pm::Number::Int((r * 7 + f) % 50));
        }
      }
    });
    // Closing forces the data to disk (fsync), which cp does not do.
    const Cpu cpu_before_close = CpuNow(RUSAGE_SELF);
    const double close = Seconds([&] { areas.DBCLOSEALL(); });
    const double write = fill + close;
    const Cpu cpu_before_read = CpuNow(RUSAGE_SELF);
    const double read = Seconds([&] {
      if (!areas.DBUSEAREA(false, table)) std::exit(1);
      for (areas.DBGOTOP(); !areas.EOF_(); areas.DBSKIP(1)) {
        for (int f = 0; f < kFields; ++f) {
          sum += std::get<pm::Number>(areas.FieldGet(names[static_cast<std::size_t>(f)])).AsDouble();
        }
      }
      areas.DBCLOSEALL();
    });
    const Cpu cpu_read = CpuNow(RUSAGE_SELF) - cpu_before_read;
    const Cpu cpu_fill = cpu_before_close - cpu_start;
    const Cpu cpu_close = cpu_before_read - cpu_before_close;
    const Cpu cp_cpu_before = CpuNow(RUSAGE_CHILDREN);
    const double cp = Seconds([&] {
      const std::string command = "cp '" + file + "' '" + (dir / "copy.dbf").string() + "'";
      if (std::system(command.c_str()) != 0) std::exit(1);
    });
    const Cpu cp_cpu = CpuNow(RUSAGE_CHILDREN) - cp_cpu_before;
    const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    std::printf("table: %d N(15,5) fields x %ld records, %.1f MB\n", kFields, records, mb);
    std::printf("write (DBAPPEND + assignment by name, close): %.3f s\n", write);
    std::printf("  of which the close (header, fsync):         %.3f s\n", close);
    std::printf("read (every field by name):                   %.3f s\n", read);
    std::printf("cp of the same file:                          %.3f s\n", cp);
    std::printf("write + read vs cp, the close apart:          %.2f x (goal: within 3 x)\n", (fill + read) / cp);
    std::printf("the same with the close's flush:              %.2f x\n", (write + read) / cp);
    std::printf("cpu seconds (user + sys): write %.3f + %.3f, close %.3f + %.3f, read %.3f + %.3f, cp %.3f + %.3f\n",
                cpu_fill.user, cpu_fill.sys, cpu_close.user, cpu_close.sys, cpu_read.user, cpu_read.sys, cp_cpu.user,
                cp_cpu.sys);
    std::printf("cpu write + read vs cp, the close apart:      %.2f x (goal: within 3 x)\n",
                (cpu_fill.total() + cpu_read.total()) / cp_cpu.total());
    std::printf("the same with the close's flush:              %.2f x\n",
                (cpu_fill.total() + cpu_close.total() + cpu_read.total()) / cp_cpu.total());
    fs::remove(dir / "copy.dbf");
  } catch (const pm::ProcessQuit&) {
    return 1;
  }

  const long kCount = conversions;
  char out[15];
  const double ints = Rate(kCount, [&](long i) { pm::table::NumberToFieldText(pm::Number::Int(i % 1000003), 15, 5, out); });
  const double doubles = Rate(kCount, [&](long i) {
    pm::table::NumberToFieldText(pm::Number::Float(static_cast<double>(i % 1000003) * 0.37, 5), 15, 5, out);
  });
  const double back = Rate(kCount, [&](long i) {
    out[14] = static_cast<char>('0' + i % 10);
    sum += pm::table::FieldTextToNumber(std::string_view(out, 15), 5).AsDouble();
  });
  std::printf("number -> N(15,5) text, integers: %.1f M/s\n", ints / 1e6);
  std::printf("number -> N(15,5) text, doubles:  %.1f M/s\n", doubles / 1e6);
  std::printf("N(15,5) text -> number:           %.1f M/s\n", back / 1e6);
  std::printf("(checksum %.0f)\n", sum);
  return 0;
}
