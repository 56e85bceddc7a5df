// Minimisers on the edge of a region where the objective cannot be evaluated (it fails, or
// returns a value too large to enter the model) are found as well as with the equivalent
// bound, and a huge value among the first sites does not end the run at its start.
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "driver/runOptimizer.h"
#include "gtest/gtest.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::makeVector;

// (x1 - c1)^2 + (x2 - c2)^2, which answers `outside` (a value, or a failure when NaN) where
// x1 > edge; with edgeAsBound the region is the bound bu1 = edge instead.
class EdgeProblem : public ObjectiveFunction {
 public:
  EdgeProblem(const Vector& start, double c1, double c2, double edge, double outside,
              bool edgeAsBound)
      : c1_(c1), c2_(c2), edge_(edge), outside_(outside) {
    xStart = start.clone();
    if (edgeAsBound) {
      setDefaultBounds();
      bu[0] = edge;
      initTolLC();
    }
  }
  double eval(const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    double f = square(x[0] - c1_) + square(x[1] - c2_);
    if (x[0] > edge_) {
      f = outside_;
      if (std::isnan(outside_)) *errorFlag = 1;
    }
    updateCounter(f, x, *errorFlag);
    return f;
  }

 private:
  double c1_, c2_, edge_, outside_;
};

struct EdgeCase {
  const char* label;
  double start1, start2, c1, c2, edge, outside, rhoStart, tolerance;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.label; }

class FailureRegionTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FailureRegionTest, EdgeMinimiserIsFoundAsWithTheBound) {
  const EdgeCase& c = GetParam();
  const Vector start = makeVector({c.start1, c.start2});
  EdgeProblem region(start, c.c1, c.c2, c.edge, c.outside, false);
  ASSERT_EQ(runOptimizer(c.rhoStart, 1e-6, 0, &region), 0);
  EdgeProblem bounded(start, c.c1, c.c2, c.edge, c.outside, true);
  ASSERT_EQ(runOptimizer(c.rhoStart, 1e-6, 0, &bounded), 0);
  const double expected2 = c.c2;
  EXPECT_NEAR(bounded.xBest[0], c.edge, c.tolerance);
  EXPECT_NEAR(bounded.xBest[1], expected2, c.tolerance);
  EXPECT_LE(region.xBest[0], c.edge);
  EXPECT_NEAR(region.xBest[0], c.edge, c.tolerance);
  EXPECT_NEAR(region.xBest[1], expected2, c.tolerance);
  std::printf("%s: region (%.9g, %.9g) in %d evaluations, bound (%.9g, %.9g) in %d\n", c.label,
              region.xBest[0], region.xBest[1], region.getNFE(), bounded.xBest[0], bounded.xBest[1],
              bounded.getNFE());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Edges, FailureRegionTest,
    ::testing::Values(EdgeCase{"NaN beyond x1 = 0.15", 0, 0, 2, 2, 0.15, kNaN, 0.1, 1e-3},
                      EdgeCase{"failure beyond x1 = 1.5", 0, 0, 2, 1, 1.5, kNaN, 0.5, 1e-3},
                      EdgeCase{"1e300 beyond x1 = 0.3", 0, 0, 1, 1, 0.3, 1e300, 0.1, 1e-3},
                      EdgeCase{"realmax beyond x1 = 0.3", 0, 0, 1, 1, 0.3,
                               std::numeric_limits<double>::max(), 0.1, 1e-3}),
    [](const ::testing::TestParamInfo<EdgeCase>& caseInfo) {
      return std::to_string(caseInfo.index);
    });

// One site of the first design (x0 + rho e1 = (2.8, -1.8)) answers 1e308: that value is
// no value for the model. It is recorded as a failed evaluation (the first model is built
// from the other sites) and the run goes on to the minimiser (2, -2) instead of ending at its
// start with a model poisoned by 1e308.
TEST(FailureRegionStartTest, HugeValueAmongTheFirstSitesDoesNotEndTheRun) {
  EdgeProblem problem(makeVector({1.8, -1.8}), 2, -2, 2.5, 1e308, false);
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &problem), 0);
  EXPECT_NEAR(problem.xBest[0], 2, 1e-5);
  EXPECT_NEAR(problem.xBest[1], -2, 1e-5);
  EXPECT_GT(problem.getNFE(), 7);
  const Matrix& data = problem.data;
  int huge = 0;
  for (int i = 0; i < data.lineCount(); i++) {
    if (data[i][0] <= 2.5) continue;
    huge++;
    EXPECT_NE(data[i][3], 0) << "line " << i << " holds f = " << data[i][2] << " as a success";
  }
  EXPECT_GE(huge, 1);
}

}  // namespace
}  // namespace TALMIR
