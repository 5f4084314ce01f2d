// The floor of a triples run: what the engine cannot do without. Reads a
// triples file once with the engine's own reader, each triple handed over as
// it is read (as the engine's streaming passes read), and writes one result
// line per unit, in the result file's form with fixed values, as soon as the
// unit's lines end. The units must come grouped (every unit's lines
// together), as in the paper-level sets. The engine's time over this
// program's is the price of its computation.
//   plurimet_floor TRIPLES OUTPUT
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/readers/count_parser.h"
#include "engine/measures/measure_engine.h"
#include "engine/output/results_format.h"
#include "engine/readers/triple_parser.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plurimet_floor TRIPLES OUTPUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  pm::engine::ColumnMeasures fixed;
  fixed.div_star = 1.234567891;
  fixed.div = fixed.true_diversity = fixed.rao = fixed.simpson = 0.5;
  fixed.shannon = fixed.variety = fixed.dispar = fixed.gini = fixed.n_gini = 0.25;
  fixed.sum = 12;
  fixed.nsub = 3;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    std::fclose(in);
    return 1;
  }
  // Every line formatted anew, as the engine formats each of its lines.
  std::string block;
  std::string unit;
  std::uint64_t units = 0;
  bool ok = true;
  auto flush = [&] {
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) ok = false;
    block.clear();
  };
  pm::engine::TripleParser parser;
  parser.HandTriplesTo([&](const pm::engine::TripleFields& t) -> std::string {
    if (units == 0 || t.column != unit) {
      if (units > 0) block += pm::engine::FormatResultLine(fixed);
      if (block.size() >= (1u << 20)) flush();
      unit.assign(t.column);
      ++units;
    }
    return "";
  });
  std::vector<char> buffer(1 << 20);
  for (std::size_t got; ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    ok = parser.Feed(buffer.data(), got);
  }
  std::fclose(in);
  if (!ok || !parser.FinishHanded()) {
    std::fprintf(stderr, "%s\n", pm::engine::DescribeInputError(argv[1], parser.error()).c_str());
    std::fclose(out);
    return 1;
  }
  if (units == 0) {
    std::fprintf(stderr, "%s: no triples\n", argv[1]);
    std::fclose(out);
    return 1;
  }
  block += pm::engine::FormatResultLine(fixed);
  flush();
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
