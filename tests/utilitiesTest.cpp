#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/utilities.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::keyWaits;

// Reference norm in long double: its exponent range holds the squares of any double, so
// sqrt(sum x_i^2) is formed directly without overflow or underflow.
double referenceNorm(const std::vector<double>& x) {
  long double sum = 0;
  for (double v : x) sum += static_cast<long double>(v) * v;
  return static_cast<double>(std::sqrt(sum));
}

double normOf(const std::vector<double>& x) {
  return robustNorm(static_cast<int>(x.size()), x.data());
}

// The scaled sums lose a few roundings per entry against the extended-precision reference.
constexpr double kNormRelativeTolerance = 1e-14;

TEST(RobustNormTest, MatchesTheEuclideanNormAcrossAllRanges) {
  struct Case {
    std::vector<double> x;
    double expected;
  } cases[] = {
      {{3, 4}, 5},
      {{}, 0},
      {{0, 0, 0}, 0},
      {{-3, 4}, 5},
      {{1e200, 1e200}, std::sqrt(2.0) * 1e200},  // large range, no overflow
      {{1e-30, 1e-30}, std::sqrt(2.0) * 1e-30},  // small range, no underflow
      {{1e200, 1, 1e-30}, 1e200},                // large range dominates
      {{1e-30, 3e-30, 1e-35}, referenceNorm({1e-30, 3e-30, 1e-35})},
      {{1e-10, 1e-25}, referenceNorm({1e-10, 1e-25})},  // middle with small, s2 >= x3max
      {{1e-19, 5e-20}, referenceNorm({1e-19, 5e-20})},  // middle with small, s2 < x3max
      {{5.422e-20}, 5.422e-20},                         // the small limit itself
      {{1.304e19}, 1.304e19},                           // the large limit for n = 1
      {{1e308, 1e308, 1e308}, referenceNorm({1e308, 1e308, 1e308})},
      {{4.9e-324, 4.9e-324}, referenceNorm({4.9e-324, 4.9e-324})},
  };
  for (const Case& c : cases) {
    double norm = normOf(c.x);
    EXPECT_NEAR(norm, c.expected, kNormRelativeTolerance * c.expected)
        << "n = " << c.x.size() << ", first entry " << (c.x.empty() ? 0.0 : c.x[0]);
  }
}

TEST(RobustNormTest, RandomVectorsOfMixedMagnitudeMatchTheReference) {
  constexpr unsigned kSeed = 20240611;
  std::mt19937 generator(kSeed);
  std::uniform_real_distribution<double> exponent(-300, 300);
  std::uniform_int_distribution<int> length(1, 40);
  for (int trial = 0; trial < 500; trial++) {
    std::vector<double> x(length(generator));
    for (double& v : x) v = (generator() % 2 ? 1 : -1) * std::pow(10.0, exponent(generator));
    double expected = referenceNorm(x);
    EXPECT_NEAR(normOf(x), expected, kNormRelativeTolerance * expected)
        << "seed " << kSeed << ", trial " << trial;
  }
}

// Exact binomials in 64 bits for n <= 60 from Pascal's rule.
std::vector<std::vector<uint64_t>> pascalTriangle(int rows) {
  std::vector<std::vector<uint64_t>> c(rows + 1);
  for (int n = 0; n <= rows; n++) {
    c[n].assign(n + 1, 1);
    for (int k = 1; k < n; k++) c[n][k] = c[n - 1][k - 1] + c[n - 1][k];
  }
  return c;
}

TEST(ChooseTest, SmallCases) {
  struct Case {
    unsigned n, k, expected;
  } cases[] = {
      {5, 2, 10},
      {2, 1, 2},
      {3, 5, 0},
      {0, 0, 0},
      {7, 7, 1},
      {7, 0, 1},
      {10, 8, 45},  // k reduced to 2
      {1, 1, 1},
      {1, 0, 1},
      {3, 1, 3},
      {6, 3, 20},
      {1000, 2, 499500},
      {200, 1, 200},
      {34, 17, 2333606220u},  // the largest central binomial that fits in 32 bits
      {35, 16, 4059928950u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose(c.n, c.k), c.expected) << "choose(" << c.n << ", " << c.k << ")";
}

TEST(ChooseTest, EveryOrderOfCallsMatchesPascalsTriangle) {
  // Ascending k rebuilds the cached row each time; descending k is answered from it.
  constexpr int kRows = 33;  // every binomial up to row 33 fits in 32 bits
  auto c = pascalTriangle(kRows);
  for (int n = 0; n <= kRows; n++) {
    for (int k = 0; k <= n + 1; k++) {
      uint64_t expected = (k <= n && n > 0) ? c[n][k] : 0;
      EXPECT_EQ(choose(n, k), expected) << "ascending, choose(" << n << ", " << k << ")";
    }
    for (int k = n; k >= 0; k--) {
      uint64_t expected = n > 0 ? c[n][k] : 0;
      EXPECT_EQ(choose(n, k), expected) << "descending, choose(" << n << ", " << k << ")";
    }
  }
}

TEST(ChooseTest, CallsMixingCachedRowsAndRebuildsGiveExactValues) {
  EXPECT_EQ(choose(20, 6), 38760u);
  EXPECT_EQ(choose(20, 3), 1140u);
  EXPECT_EQ(choose(20, 17), 1140u);  // reduced to 3, still below the cached 6
  EXPECT_EQ(choose(20, 1), 20u);
  EXPECT_EQ(choose(21, 3), 1330u);  // another n: the row is rebuilt
  EXPECT_EQ(choose(20, 3), 1140u);
  EXPECT_EQ(choose(20, 3), 1140u);  // equal to the cached k: rebuilt as well
  EXPECT_EQ(choose(20, 10), 184756u);
}

TEST(ChooseTest, OverflowIsFatalAfterAKeyWait) {
  struct Case {
    unsigned n, k;
  } cases[] = {
      {300, 150},            // k above the length of the row
      {300, 101}, {35, 17},  // 4537567650 does not fit in 32 bits
      {40, 20},   {300, 100},
  };
  for (const Case& c : cases) {
    clearConsole();
    EXPECT_FATAL_EXIT(choose(c.n, c.k), ExitCode::generic);
    EXPECT_EQ(consoleText().rfind("choose( unsigned, unsigned) :  overflow\n"
                                  "ERROR: Unexpected exit of TALMIR (exit code=-1).\n",
                                  0),
              0u)
        << "choose(" << c.n << ", " << c.k << "): " << consoleText();
    EXPECT_EQ(keyWaits(), 1);
  }
  // A row cut off by an overflow is not taken for a cached one. choose(40, 20) stops while
  // forming row 35, so the row then holds binomial(35, 5) where binomial(40, 5) belongs.
  EXPECT_FATAL_EXIT(choose(40, 20), ExitCode::generic);
  EXPECT_EQ(choose(40, 5), 658008u);
  EXPECT_EQ(choose(35, 16), 4059928950u);
}

// The generator state is process-wide: the case puts it back to the state at load time
// first, so that it sees the sequence of a fresh process whatever ran before it in this
// process (other cases, or itself under --gtest_repeat).
TEST(RandomUniformTest, SequenceFromTheStateAtLoadFollowsTheRecurrence) {
  resetRandomUniform();
  EXPECT_DOUBLE_EQ(randomUniform(), 0.2360679727895027);
  EXPECT_DOUBLE_EQ(randomUniform(), 0.2785669084921091);
  EXPECT_DOUBLE_EQ(randomUniform(), 0.8195337597700921);
  // From there on the state follows s := 1664525 s + 1013904223 (mod 2^32).
  uint32_t state = 3519870697u;
  for (int i = 0; i < 1000; i++) {
    state = state * 1664525u + 1013904223u;
    double value = randomUniform();
    EXPECT_EQ(value, state / 4294967297.0) << "draw " << i + 4;
    EXPECT_GE(value, 0.0);
    EXPECT_LT(value, 1.0);
  }
}

TEST(ScalarHelpersTest, SignAndAbsoluteValueConventions) {
  EXPECT_EQ(signOf(0.0), 1.0);
  EXPECT_EQ(signOf(-0.0), 1.0);
  EXPECT_EQ(signOf(-2.0), -1.0);
  EXPECT_EQ(withSignOf(-3, 0), 3);
  EXPECT_EQ(withSignOf(3, -0.5), -3);
  EXPECT_EQ(withSignOf(-3, -1), -3);
  EXPECT_EQ(absValue(-0.0), 0.0);
  EXPECT_EQ(minOf(2u, 3u), 2u);
  EXPECT_EQ(maxOf(-1, -5), -1);
}

}  // namespace
}  // namespace TALMIR
