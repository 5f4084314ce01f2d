// Whole-run timing of the delimited import and export at the size of the
// largest matrix the program accepts, next to GDAL and cp on the same data:
//
//   textio_delimited_bench [work-dir] [lines]
//
// 1. writes matrix.txt: 1023 columns x 20,000 lines of small counts (~47 MB);
// 2. imports it into a table of 1023 N(15,5) fields (the matrix import);
// 3. fills a table of 1023 N(9,0) fields the same way and exports it (the
//    engine input);
// 4. runs `ogr2ogr -f "ESRI Shapefile"` on the same CSV with a .csvt of
//    Real(15.5) columns, and `cp` of the imported table.
// Prints the seconds of each step and the ratios the goals are stated in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <sys/resource.h>

#include "core/failures.h"
#include "core/process_end.h"
#include "platform/env.h"
#include "table/transfer.h"
#include "table/work_areas.h"
#include "textio/delimited.h"

namespace {

constexpr int kColumns = 1023;

class QuitReporter final : public pm::Reporter {
 public:
  pm::ReporterAnswer Report(pm::ErrorRecord& record) override {
    std::fprintf(stderr, "unexpected failure: %s\n", pm::ERRORMESSAGE(record).c_str());
    throw pm::ProcessQuit{1};
  }
};

struct Timing {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds, of this process or of its children
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times a step of this process (children false) or a command it runs.
Timing Measure(const std::function<void()>& step, bool children = false) {
  const int who = children ? RUSAGE_CHILDREN : RUSAGE_SELF;
  const double cpu = CpuSeconds(who);
  const auto start = std::chrono::steady_clock::now();
  step();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds(who) - cpu};
}

void Print(const char* what, const Timing& t) { std::printf("%-22s %8.3f s wall %8.3f s cpu\n", what, t.wall, t.cpu); }

void WriteMatrix(const std::string& path, int lines) {
  std::mt19937 random(42);
  std::geometric_distribution<int> count(0.11);  // ~30% two-digit counts: ~47 MB
  std::string line;
  std::ofstream out(path, std::ios::binary);
  for (int r = 0; r < lines; ++r) {
    line.clear();
    for (int c = 0; c < kColumns; ++c) {
      if (c > 0) line += ',';
      line += std::to_string(count(random));
    }
    line += "\r\n";
    out << line;
  }
}

pm::table::FieldList Numbers(int length, int decimals) {
  pm::table::FieldList fields;
  for (int c = 1; c <= kColumns; ++c) fields.push_back({"V" + std::to_string(c), 'N', length, decimals});
  return fields;
}

int Run(const std::string& dir, int lines) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::printf("writing matrix.txt (%d columns x %d lines)\n", kColumns, lines);
  WriteMatrix("matrix.txt", lines);
  const auto csv_bytes = std::filesystem::file_size("matrix.txt");

  pm::platform::Env& env = pm::platform::DefaultEnv();
  QuitReporter reporter;
  pm::Failures failures(&reporter);
  pm::table::WorkAreas areas(env, failures);
  pm::table::Transfers transfers(areas, failures);
  pm::textio::Delimited delimited(env, areas, transfers, failures);

  transfers.DBCREATE("import", Numbers(15, 5), false);
  const Timing import_t = Measure([&] { delimited.SYS_DBDELIM(false, "matrix.txt", std::string(",")); });
  // Closing writes the header and forces the table to disk (cp does not).
  const Timing close_t = Measure([&] { areas.DBCLOSEAREA(); });

  transfers.DBCREATE("integers", Numbers(9, 0), false);
  delimited.SYS_DBDELIM(false, "matrix.txt", std::string(","));
  const Timing export_t = Measure([&] { delimited.SYS_DBDELIM(true, "export.txt"); });
  areas.DBCLOSEALL();

  const Timing cp_t = Measure([] { std::system("cp import.dbf copy.dbf"); }, true);

  // GDAL reads the CSV with a header line and the column types from .csvt.
  {
    std::ofstream csv("gdal.csv", std::ios::binary);
    for (int c = 1; c <= kColumns; ++c) csv << (c > 1 ? "," : "") << "V" << c;
    csv << "\r\n" << std::ifstream("matrix.txt", std::ios::binary).rdbuf();
    std::ofstream csvt("gdal.csvt", std::ios::binary);
    for (int c = 1; c <= kColumns; ++c) csvt << (c > 1 ? "," : "") << "Real(15.5)";
    csvt << "\n";
  }
  std::filesystem::remove_all("gdal_out");
  int gdal_status = 0;
  const Timing gdal_t = Measure(
      [&] { gdal_status = std::system("ogr2ogr -f \"ESRI Shapefile\" gdal_out gdal.csv >/dev/null 2>&1"); }, true);

  std::printf("csv bytes            %llu\n", static_cast<unsigned long long>(csv_bytes));
  std::printf("table bytes          %llu\n", static_cast<unsigned long long>(std::filesystem::file_size("import.dbf")));
  Print("import (N(15,5))", import_t);
  Print("  close (with sync)", close_t);
  Print("export (N(9,0))", export_t);
  Print("cp of the table", cp_t);
  const double import_close = import_t.wall + close_t.wall;
  if (gdal_status == 0) {
    Print("ogr2ogr", gdal_t);
    std::printf("GDAL / import        %.1fx wall (with close %.1fx), %.1fx cpu (goal >= 7)\n", gdal_t.wall / import_t.wall,
                gdal_t.wall / import_close, gdal_t.cpu / import_t.cpu);
  } else {
    std::printf("ogr2ogr                not available (status %d)\n", gdal_status);
  }
  std::printf("import / cp          %.1fx wall (with close %.1fx), %.1fx cpu (goal <= 3)\n", import_t.wall / cp_t.wall,
              import_close / cp_t.wall, import_t.cpu / cp_t.cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "delimited-bench";
  const int lines = argc > 2 ? std::atoi(argv[2]) : 20000;
  try {
    return Run(dir, lines);
  } catch (const pm::ProcessQuit& quit) {
    return quit.exit_code == 0 ? 1 : quit.exit_code;
  }
}
