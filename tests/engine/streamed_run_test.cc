// Triples read in two passes: the results are those of the in-memory path,
// byte for byte, and input that is not grouped by unit is left to it.
#include "engine/program/streamed_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/program/engine_run.h"
#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

namespace fs = std::filesystem;

struct Triple {
  std::string row;
  std::string unit;
  std::uint32_t count;
};

// Units of a few categories each, skewed towards the first categories, in
// unit order; keys from `unit_key` and `row_key`.
std::vector<Triple> PaperTriples(std::size_t units, std::size_t categories, std::uint64_t seed,
                                 std::string (*unit_key)(std::size_t), std::string (*row_key)(std::size_t)) {
  Random random(seed);
  std::vector<Triple> out;
  for (std::size_t u = 0; u < units; ++u) {
    const std::size_t fields = 1 + random.Below(5);
    for (std::size_t f = 0; f < fields; ++f) {
      const std::size_t c = std::min(random.Below(static_cast<std::uint32_t>(categories)),
                                     random.Below(static_cast<std::uint32_t>(categories)));
      out.push_back({row_key(c), unit_key(u), TailCount(random, 60)});
    }
  }
  return out;
}

std::string Number(std::size_t i) { return std::to_string(i + 1); }
std::string Word(std::size_t i) {
  char key[16];
  std::snprintf(key, sizeof key, "W%06zu", i);
  return key;
}
std::string Field(std::size_t i) { return "field \"" + std::to_string(i) + "\", x"; }

std::string Text(const std::vector<Triple>& triples) {
  std::string text;
  for (const Triple& t : triples) {
    std::string row = "\"";
    for (char c : t.row) row += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += row + "\"," + t.unit + "," + std::to_string(t.count) + "\n";
  }
  return text;
}

class StreamedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plurimet-stream-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // RunStreamed on the file: its status and the text it wrote.
  StreamStatus Stream(const std::string& path, bool csv, unsigned threads, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    StreamSettings settings{path, "out", csv, nullptr, threads, {}};
    text->clear();
    const StreamResult result = RunStreamed(fd, settings, [text](const std::string& part) {
      *text += part;
      return 0;
    });
    ::close(fd);
    EXPECT_NE(result.status, StreamStatus::kFailed) << result.message;
    return result.status;
  }
  // The program's run over the file.
  std::string Run(const std::string& input, bool csv) {
    RunSettings settings;
    settings.input = input;
    settings.output = (dir_ / "results").string();
    settings.triples = true;
    settings.csv = csv;
    const RunResult result = RunEngine(settings);
    EXPECT_TRUE(result.ok) << result.message;
    return Read(settings.output);
  }

  fs::path dir_;
};

// Grouped input is streamed, on 1 and 2 threads, with the bytes of the
// in-memory path on the same triples in another order; the program's run on
// the grouped file (streamed) gives them too.
TEST_F(StreamedRun, GroupedInputGivesTheInMemoryResultsByteForByte) {
  struct Case {
    const char* name;
    std::vector<Triple> triples;
  };
  const Case cases[] = {
      {"numbered units and categories", PaperTriples(3000, 40, 1, Number, Number)},
      {"named units in byte order, quoted category names", PaperTriples(2500, 30, 2, Word, Field)},
      {"units past a batch", PaperTriples(40000, 12, 3, Number, Number)},
  };
  for (const Case& c : cases) {
    const std::string grouped = Write("grouped.txt", Text(c.triples));
    // Each unit's first line where it was, its other lines at the end: the
    // units in the same order of first appearance, no longer grouped.
    std::vector<Triple> firsts;
    std::vector<Triple> rest;
    for (std::size_t t = 0; t < c.triples.size(); ++t) {
      (t == 0 || c.triples[t].unit != c.triples[t - 1].unit ? firsts : rest).push_back(c.triples[t]);
    }
    firsts.insert(firsts.end(), rest.begin(), rest.end());
    const std::string ungrouped = Write("ungrouped.txt", Text(firsts));
    for (const bool csv : {false, true}) {
      const std::string want = Run(ungrouped, csv);
      ASSERT_FALSE(want.empty()) << c.name;
      std::string text;
      EXPECT_EQ(Stream(ungrouped, csv, 2, &text), StreamStatus::kNotStreamable) << c.name;
      EXPECT_TRUE(text.empty()) << c.name;
      for (const unsigned threads : {1u, 2u}) {
        ASSERT_EQ(Stream(grouped, csv, threads, &text), StreamStatus::kDone) << c.name;
        EXPECT_TRUE(text == want) << c.name << (csv ? ", csv" : "") << ", threads " << threads;
      }
      EXPECT_TRUE(Run(grouped, csv) == want) << c.name << (csv ? ", csv" : "");
    }
  }
}

// Input the in-memory path must take: units out of the results' order, a
// unit seen again, a unit of zero counts (whose error the in-memory path
// gives), and a grid of few units with many categories (the row route).
TEST_F(StreamedRun, LeavesOtherInputToTheInMemoryPath) {
  const std::vector<Triple> paper = PaperTriples(500, 20, 4, Number, Number);
  std::vector<Triple> descending = paper;
  std::reverse(descending.begin(), descending.end());
  std::vector<Triple> seen_again = paper;
  seen_again.push_back({"1", "1", 3});
  std::vector<Triple> numbers_not_by_value = paper;  // "10" before "9" in byte order
  for (Triple& t : numbers_not_by_value) t.unit = std::to_string(std::stoul(t.unit) % 7 + 8);
  std::stable_sort(numbers_not_by_value.begin(), numbers_not_by_value.end(),
                   [](const Triple& a, const Triple& b) { return a.unit < b.unit; });
  std::vector<Triple> zero_unit = paper;
  zero_unit.push_back({"1", "501", 0});
  std::vector<Triple> few_units;
  for (std::size_t u = 0; u < 3; ++u) {
    for (std::size_t c = 0; c < 200; ++c) few_units.push_back({Number(c), Number(u), 1 + static_cast<std::uint32_t>(c % 5)});
  }
  std::vector<Triple> many_categories;  // more than the category route takes
  for (std::size_t u = 0; u < 9000; ++u) many_categories.push_back({Number(u), Number(u), 1});
  for (const auto* triples : {&descending, &seen_again, &numbers_not_by_value, &zero_unit, &few_units, &many_categories}) {
    const std::string path = Write("input.txt", Text(*triples));
    std::string text;
    EXPECT_EQ(Stream(path, false, 2, &text), StreamStatus::kNotStreamable) << Text(*triples).substr(0, 60);
    EXPECT_TRUE(text.empty());
  }
  // The in-memory path still computes them right: as the streamed results
  // of the same triples grouped.
  std::vector<Triple> regrouped = paper;
  const auto after_unit_1 = std::find_if(regrouped.begin(), regrouped.end(), [](const Triple& t) { return t.unit != "1"; });
  regrouped.insert(after_unit_1, {"1", "1", 3});
  const std::pair<const std::vector<Triple>*, const std::vector<Triple>*> same[] = {{&descending, &paper},
                                                                                     {&seen_again, &regrouped}};
  for (const auto& [ungrouped, grouped] : same) {
    std::string text;
    ASSERT_EQ(Stream(Write("grouped.txt", Text(*grouped)), false, 2, &text), StreamStatus::kDone);
    EXPECT_TRUE(Run(Write("ungrouped.txt", Text(*ungrouped)), false) == text);
  }
}

// Standard input (a pipe) cannot be read twice: it goes the in-memory way,
// with the streamed results.
TEST_F(StreamedRun, StandardInputGivesTheSameResults) {
  const std::string grouped = Write("grouped.txt", Text(PaperTriples(2000, 25, 5, Number, Number)));
  const std::string want = Run(grouped, true);
  // cat feeds the engine through a pipe.
  const std::string piped = "cat '" + grouped + "' | '" + std::string(PLURIMET_EXECUTABLE) + "' -t -c -i /dev/stdin -o '" +
                            (dir_ / "piped.csv").string() + "'";
  ASSERT_EQ(std::system(piped.c_str()), 0);
  EXPECT_TRUE(Read((dir_ / "piped.csv").string()) == want);
}

}  // namespace
}  // namespace pm::engine::testing
