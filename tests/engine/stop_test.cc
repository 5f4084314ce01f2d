// A caller that gives up a run (the Python module on Ctrl+C) stops the
// products through a flag and the extra measures through a callable: once
// they say stop no further work is done, without it the results are complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/products/cosine_products.h"
#include "engine/measures/diversity_measures.h"
#include "engine/measures/measure_engine.h"
#include "tests/engine/reference_measures.h"

namespace pm::engine {
namespace {

using testing::FeedRows;
using testing::RandomMatrix;

template <class T>
bool AllZero(const std::vector<T>& v) {
  return std::all_of(v.begin(), v.end(), [](T x) { return x == 0; });
}

TEST(Stop, TheProductsDoNoBlockOnceTheFlagHoldsTrue) {
  const testing::CountMatrix m = RandomMatrix(40, 64, 0.4, 30, 41);
  for (const bool stopped : {false, true}) {
    std::atomic<bool> stop{stopped};
    ProductOptions options;
    options.threads = 2;
    options.block_columns = 4;  // many blocks
    options.cancel = &stop;
    CosineProducts products(m.cols, options);
    struct Rows final : RowSink {
      CosineProducts& p;
      explicit Rows(CosineProducts& products) : p(products) {}
      void Row(std::span<const RowEntry> nonzeros, std::size_t) override { p.AddRow(nonzeros); }
    } rows(products);
    FeedRows(m, rows);
    const ColumnNorms norms = products.Finish();
    EXPECT_EQ(AllZero(norms.weighted), stopped);
    EXPECT_EQ(AllZero(norms.indicator), stopped);
  }
}

TEST(Stop, TheExtraMeasuresDoNoColumnOnceToldToStop) {
  const testing::CountMatrix m = RandomMatrix(30, 20, 0.5, 30, 42);
  for (const bool stopped : {false, true}) {
    DiversityOptions options;
    options.alpha = 0.5;
    options.orders = {2};
    DiversityRun diversity(options, 2);
    diversity.StopWhen([stopped] { return stopped; });
    MeasureEngine engine;
    FeedRows(m, diversity.Sink(engine));
    std::vector<ColumnMeasures> measures;
    InputError error;
    ASSERT_TRUE(engine.Finish(&measures, &error)) << error.what;
    ExtraValues extra;
    ASSERT_EQ(diversity.Finish(nullptr, "counts", &measures, &extra), "");
    EXPECT_EQ(AllZero(extra.values), stopped);
  }
}

}  // namespace
}  // namespace pm::engine
