// The floor of a triples run: what the engine cannot do without. Reads a
// triples file with the engine's own reader into a sink that computes
// nothing, then writes one result line per column, in the result file's
// form, with fixed values. The engine's time over this program's is the
// price of its computation.
//   plurimet_floor TRIPLES OUTPUT
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "engine/readers/count_parser.h"
#include "engine/measures/measure_engine.h"
#include "engine/output/results_format.h"
#include "engine/readers/triple_parser.h"

namespace {

class NullSink final : public pm::engine::RowSink {
 public:
  void Row(std::span<const pm::engine::RowEntry> nonzeros, std::size_t columns) override {
    cells_ += nonzeros.size();
    columns_ = columns;
  }
  std::size_t cells() const { return cells_; }

 private:
  std::size_t cells_ = 0;
  std::size_t columns_ = 0;
};

}  // namespace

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
  pm::engine::TripleParser parser;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (std::size_t got; ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    ok = parser.Feed(buffer.data(), got);
  }
  std::fclose(in);
  NullSink sink;
  if (!ok || !parser.Finish(sink)) {
    std::fprintf(stderr, "%s\n", pm::engine::DescribeInputError(argv[1], parser.error()).c_str());
    return 1;
  }
  if (sink.cells() == 0) {
    std::fprintf(stderr, "%s: no count above 0\n", argv[1]);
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
    return 1;
  }
  // Every line formatted anew, as the engine formats each of its lines.
  std::string block;
  const std::size_t columns = parser.column_keys().size();
  for (std::size_t k = 0; k < columns; ++k) {
    block += pm::engine::FormatResultLine(fixed);
    if (block.size() >= (1u << 20) || k + 1 == columns) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) ok = false;
      block.clear();
    }
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
