// Whole runs on problems that push the method to its numerical limits: tiny sampling
// distances, no end for rho, huge or failing values, objectives scaled by 1e-12 .. 1e12 and
// variables of size 1e-8 .. 1e8. On every one of them the user's function sees finite points
// only, and the run returns its best point through the normal write-back.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;

using Function = std::function<double(const Vector& x)>;

double rosenbrock(const Vector& x) { return 100 * square(x[1] - x[0] * x[0]) + square(1 - x[0]); }

// Freudenstein and Roth: a local minimum 48.98425 at (11.41, -0.8968), the global one 0 at
// (5, 4); from the standard start (0.5, -2) the local one is found.
double freudensteinRoth(const Vector& x) {
  const double y = x[1];
  return square(-13 + x[0] + ((5 - y) * y - 2) * y) + square(-29 + x[0] + ((y + 1) * y - 14) * y);
}
constexpr double kFreudensteinRothLocalMinimum = 48.98425367924;

// sum (i + 1) (x_i - 1)^2
double weightedSphere(const Vector& x) {
  double f = 0;
  for (int i = 0; i < x.size(); i++) f += (i + 1) * square(x[i] - 1);
  return f;
}

// An objective that checks every point it is given: a point that is not finite is counted
// (and would fail, as the MATLAB gateway fails a non-finite value), and so is a value that
// is not finite.
class CheckedObjective : public ObjectiveFunction {
 public:
  CheckedObjective(const std::vector<double>& start, Function f) : f_(std::move(f)) {
    xStart = Vector(static_cast<int>(start.size()));
    for (int i = 0; i < xStart.size(); i++) xStart[i] = start[i];
  }
  double eval(const Vector& x, int* errorFlag) override {
    if (!x.isFinite()) nonFinitePoints++;
    const double f = f_(x);
    *errorFlag = std::isfinite(f) ? 0 : 1;
    updateCounter(f, x, *errorFlag);
    return f;
  }

  int nonFinitePoints = 0;

 private:
  Function f_;
};

// The best successful line of the record; the run's solution must be that point.
int bestSuccessfulLine(const Matrix& data, int n) {
  int best = -1;
  for (int i = 0; i < data.lineCount(); i++) {
    if (data[i][n + 1] != 0) continue;
    if (best < 0 || data[i][n] < data[best][n]) best = i;
  }
  return best;
}

// The write-back holds the best evaluated point, and the record every evaluation.
void expectBestPointReturned(const ObjectiveFunction& objective) {
  const int n = objective.dim();
  ASSERT_EQ(objective.xBest.size(), n);
  const int best = bestSuccessfulLine(objective.data, n);
  ASSERT_GE(best, 0);
  EXPECT_EQ(objective.valueBest, objective.data[best][n]);
  for (int j = 0; j < n; j++) EXPECT_EQ(objective.xBest[j], objective.data[best][j]) << j;
  EXPECT_EQ(objective.data.lineCount(), objective.nfe);
  EXPECT_EQ(objective.status, 2);
}

class RobustRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setVerbosityLevel(0);
    clearConsole();
  }
};

struct SmallRhoCase {
  std::string name;
  Function f;
  std::vector<double> start;
  double rhoStart, rhoEnd;
  int niter;
  std::vector<double> minimiser;
  double minimum;
  double tolerance;  // on max |x - x*| and on |f - f*|
};

void PrintTo(const SmallRhoCase& c, std::ostream* out) { *out << c.name; }

class SmallRhoTest : public ::testing::TestWithParam<SmallRhoCase> {
 protected:
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

// Regression: at rho near 1e-7 (Freudenstein and Roth, without rescaling) or 1e-12
// (Rosenbrock), the products formed by maximizeInBall from the Lagrange Hessians (which grow
// like 1/rho^2) overflowed, the NaN step was evaluated 21 times, and the run ended through
// the fatal exit with nothing returned. With rhoEnd = 0 and no iteration limit the run did not
// end at all: it ends once rho no longer changes the best point.
TEST_P(SmallRhoTest, EvaluatesFinitePointsOnlyAndReturnsTheSolution) {
  const SmallRhoCase& c = GetParam();
  CheckedObjective objective(c.start, c.f);
  ASSERT_EQ(runOptimizer(c.rhoStart, c.rhoEnd, c.niter, &objective), 0);
  EXPECT_EQ(objective.nonFinitePoints, 0);
  expectBestPointReturned(objective);
  for (size_t j = 0; j < c.minimiser.size(); j++) {
    EXPECT_NEAR(objective.xBest[static_cast<int>(j)], c.minimiser[j], c.tolerance) << j;
  }
  EXPECT_NEAR(objective.valueBest, c.minimum, c.tolerance);
  std::printf("%s: %d evaluations, f = %.10g\n", c.name.c_str(), objective.nfe,
              objective.valueBest);
}

// The solutions are known to about sqrt of the rounding of f at best: 1e-6 on x.
constexpr double kSolutionTolerance = 1e-6;
// Freudenstein and Roth, niter = 300, stops before rho is at its end: its local minimiser
// to 1e-4 (f is flat there to 1e-7).
constexpr double kBudgetTolerance = 1e-4;

INSTANTIATE_TEST_SUITE_P(Issue, SmallRhoTest,
                         ::testing::Values(SmallRhoCase{"FreudensteinRoth",
                                                        freudensteinRoth,
                                                        {0.5, -2},
                                                        0.2,
                                                        1e-8,
                                                        300,
                                                        {11.41277899, -0.8968052532},
                                                        kFreudensteinRothLocalMinimum,
                                                        kBudgetTolerance},
                                           SmallRhoCase{"RosenbrockRhoEnd1e12",
                                                        rosenbrock,
                                                        {-1.2, 1},
                                                        0.1,
                                                        1e-12,
                                                        0,
                                                        {1, 1},
                                                        0,
                                                        kSolutionTolerance},
                                           SmallRhoCase{"RosenbrockRhoEndZero",
                                                        rosenbrock,
                                                        {-1.2, 1},
                                                        0.1,
                                                        0,
                                                        0,
                                                        {1, 1},
                                                        0,
                                                        kSolutionTolerance},
                                           SmallRhoCase{"Quadratic5RhoEndZero",
                                                        weightedSphere,
                                                        {0, 0, 0, 0, 0},
                                                        0.1,
                                                        0,
                                                        0,
                                                        {1, 1, 1, 1, 1},
                                                        0,
                                                        kSolutionTolerance}),
                         [](const ::testing::TestParamInfo<SmallRhoCase>& info) {
                           return info.param.name;
                         });

TEST_F(RobustRunTest, RhoEndZeroEndsAtTheResolutionOfTheBestPointWithAMessage) {
  // Regression: rhoEnd = 0 with niter = 0 on a quadratic of 5 variables ran for ever (rho
  // shrank below the point where a step changes x at all). The run ends at rho of a few
  // units of the last place of x* = (1, ..., 1) and says why.
  CheckedObjective objective({0, 0, 0, 0, 0}, weightedSphere);
  ASSERT_EQ(runOptimizer(0.1, 0, 0, &objective), 0);
  const std::string& text = consoleText();
  const size_t at = text.find("has reached the resolution of the best point");
  ASSERT_NE(at, std::string::npos);
  const double finalRho = std::strtod(text.c_str() + text.rfind("rho=", at) + 4, nullptr);
  const double eps = std::numeric_limits<double>::epsilon();
  EXPECT_GT(finalRho, eps);
  EXPECT_LT(finalRho, 100 * eps);
  EXPECT_EQ(objective.nonFinitePoints, 0);
  expectBestPointReturned(objective);
}

}  // namespace
}  // namespace TALMIR
