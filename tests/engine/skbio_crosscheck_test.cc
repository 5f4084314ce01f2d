// Shannon, Simpson, the Gini coefficients and the Hill numbers against
// scikit-bio, an implementation written elsewhere. Conventions, applied
// before comparing:
// - shannon(counts, base=e) is our SHANNON (scikit-bio's default base is 2);
// - simpson(counts) = 1 - dominance = 1 - sum p_i^2, our SIMPSON as it is;
// - gini_index(x, method="trapezoids") integrates the Lorenz curve with
//   trapezoids, which equals our sum_h (2h - n - 1) x_(h) / (n T) exactly;
//   the default method="rectangles" is smaller by 1/n (n values);
// - the Hill numbers of orders 0, 1, 2 and infinity are, in scikit-bio,
//   observed_otus, exp(shannon), enspie and 1 / berger_parker_d.
// Skipped only when /usr/bin/python3 cannot import skbio.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>

#include "engine/measures/diversity_measures.h"
#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

namespace fs = std::filesystem;

TEST(SkbioCrossCheck, ShannonSimpsonAndGiniAgree) {
  // Columns of many shapes: long tails, one category, equal counts, dense.
  Random random(11);
  CountMatrix m{80, 24, std::vector<std::uint32_t>(80 * 24, 0)};
  for (std::size_t k = 0; k < m.cols; ++k) {
    const double density = 0.05 + 0.9 * (double(k) / m.cols);
    for (std::size_t i = 0; i < m.rows; ++i) {
      if (random.Chance(density)) m.at(i, k) = TailCount(random, k % 3 == 0 ? 100000 : 40);
    }
    m.at(random.Below(80), k) += 1;
  }
  for (std::size_t i = 0; i < m.rows; ++i) {
    m.at(i, 0) = i == 17 ? 9 : 0;  // one category
    m.at(i, 1) = 6;                // equal counts
  }
  const std::vector<ColumnMeasures> ours = FastMeasures(m);
  // The Hill numbers of the same orders, through the engine's extra columns.
  DiversityOptions options;
  options.orders = {0, 1, 2, std::numeric_limits<double>::infinity()};
  const DiversityValues fast = FastDiversity(m, options, nullptr);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const ExtraValues& extra = fast.extra;

  const fs::path dir = fs::temp_directory_path() / ("plurimet-skbio-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream columns(dir / "columns.txt");
    for (std::size_t k = 0; k < m.cols; ++k) {
      for (std::size_t i = 0; i < m.rows; ++i) columns << (i ? "," : "") << m.at(i, k);
      columns << "\n";
    }
  }
  const std::string command = "/usr/bin/python3 " + std::string(SKBIO_SCRIPT) + " " +
                              (dir / "columns.txt").string() + " > " + (dir / "skbio.txt").string();
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "skbio.txt");
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(dir);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "python3-skbio is not installed";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  const double n = double(m.rows);
  for (std::size_t k = 0; k < m.cols; ++k) {
    double shannon, simpson, gini_trapezoids, gini_rectangles, n_gini, hill[4];
    ASSERT_TRUE(text >> shannon >> simpson >> gini_trapezoids >> gini_rectangles >> n_gini >> hill[0] >> hill[1] >>
                hill[2] >> hill[3])
        << "column " << k + 1;
    for (std::size_t h = 0; h < 4; ++h) {
      // HILL_<q> follow the four DZ_<q> columns.
      EXPECT_NEAR(extra.values[k * 8 + 4 + h], hill[h], 1e-9 * hill[h]) << "column " << k + 1 << ", " << extra.names[4 + h];
    }
    const ColumnMeasures& c = ours[k];
    EXPECT_NEAR(c.shannon, shannon, 1e-9) << "column " << k + 1;
    EXPECT_NEAR(c.simpson, simpson, 1e-9) << "column " << k + 1;
    EXPECT_NEAR(c.gini, gini_trapezoids, 1e-9) << "column " << k + 1;
    EXPECT_NEAR(c.gini - 1.0 / n, gini_rectangles, 1e-9) << "column " << k + 1;
    EXPECT_NEAR(c.n_gini, n_gini, 1e-9) << "column " << k + 1;
  }
}

}  // namespace
}  // namespace pm::engine::testing
