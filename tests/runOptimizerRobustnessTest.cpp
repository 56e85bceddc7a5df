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

using testing_support::bestSuccessfulLine;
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
  // The runs print thousands of progress lines; a test that reads a message lowers this.
  void SetUp() override {
    setVerbosityLevel(2);
    clearConsole();
  }
  void TearDown() override { setVerbosityLevel(0); }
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
                         [](const ::testing::TestParamInfo<SmallRhoCase>& caseInfo) {
                           return caseInfo.param.name;
                         });

TEST_F(RobustRunTest, RhoEndZeroEndsAtTheResolutionOfTheBestPointWithAMessage) {
  // Regression: rhoEnd = 0 with niter = 0 on a quadratic of 5 variables ran for ever (rho
  // shrank below the point where a step changes x at all). The run ends at rho of a few
  // units of the last place of x* = (1, ..., 1) and says why.
  setVerbosityLevel(0);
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

TEST_F(RobustRunTest, HugePenaltyValuesSolveToThePenaltyBoundaryLikeAModerateOne) {
  // Regression: a function returning realmax (or 1e300) where it cannot compute made the model
  // overflow; 272 of 533 evaluations were at NaN points. Values above kLargestUsableValue are
  // failed evaluations now. The minimiser (3, -2) of the quadratic lies in the penalised
  // region x1 > 2; every penalty must lead to the boundary x1 = 2, at a value not above the
  // one the moderate penalty 1e10 reaches (1.0205 at x2 = -1.899) by more than the failure
  // treatment costs (measured 1.178 at x2 = -1.70: failures teach the model nothing).
  constexpr double kBoundaryTolerance = 1e-5;
  constexpr double kWorstBoundaryValue = 1.2;
  for (double penalty : {1e10, 1e300, std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(::testing::Message() << "penalty " << penalty);
    CheckedObjective objective({0, 0}, [penalty](const Vector& x) {
      if (x[0] > 2) return penalty;
      return square(x[0] - 3) + 2 * square(x[1] + 2);
    });
    ASSERT_EQ(runOptimizer(1, 1e-8, 0, &objective), 0);
    EXPECT_EQ(objective.nonFinitePoints, 0);
    expectBestPointReturned(objective);
    EXPECT_NEAR(objective.xBest[0], 2, kBoundaryTolerance);
    EXPECT_LT(objective.valueBest, kWorstBoundaryValue);
    std::printf("penalty %g: %d evaluations, x = (%.6f, %.6f), f = %.6f\n", penalty, objective.nfe,
                objective.xBest[0], objective.xBest[1], objective.valueBest);
  }
}

TEST_F(RobustRunTest, ScaledRosenbrockReachesTheMinimiserAtEveryScale) {
  // Regression: c x Rosenbrock stopped at (0.74, 0.55) for c = 1e-9 and at (0.21, 0.05) for
  // c = 1e-12: the model upkeep left changes below an absolute 1e-11 alone.
  constexpr double kTolerance = 1e-5;  // rhoEnd 1e-6, well-conditioned minimiser
  int evaluationsAtScaleOne = 0;
  for (double c : {1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9, 1e12}) {
    SCOPED_TRACE(::testing::Message() << "c = " << c);
    CheckedObjective objective({-1.2, 1}, [c](const Vector& x) { return c * rosenbrock(x); });
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &objective), 0);
    EXPECT_NEAR(objective.xBest[0], 1, kTolerance);
    EXPECT_NEAR(objective.xBest[1], 1, kTolerance);
    if (c == 1.0) evaluationsAtScaleOne = objective.nfe;
    std::printf("c = %g: %d evaluations\n", c, objective.nfe);
    EXPECT_LE(objective.nfe, 150);
  }
  EXPECT_GT(evaluationsAtScaleOne, 0);
}

// x* = scale (3, -1) of sum ((x_i - x*_i) / scale)^2 weighted, from scale (0, 0): the same
// problem in units of scale.
double scaledQuadratic(const Vector& x, double scale) {
  return square(x[0] / scale - 3) + 2 * square(x[1] / scale + 1) +
         0.5 * (x[0] / scale - 3) * (x[1] / scale + 1);
}

TEST_F(RobustRunTest, MinimiserAtEveryScaleOfTheVariablesInAboutTheSameEvaluations) {
  // x* at 1e-8, 1 and 1e8 scales, without rescaling (rhoStart and rhoEnd in the problem's
  // units: rhostart = 1e-9 at the scale 1e-8 used to fail with "cannot construct lagrange
  // basis") and with the scale given as rescaling factors (rhoStart in units of them).
  constexpr double kRelativeTolerance = 1e-5;
  constexpr int kEvaluationSlack = 10;  // rounding differs between the scales
  int reference = -1;
  for (bool factors : {false, true}) {
    for (double scale : {1.0, 1e-8, 1e8}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << (factors ? ", factors" : ""));
      CheckedObjective objective({0, 0},
                                 [scale](const Vector& x) { return scaledQuadratic(x, scale); });
      int status;
      if (factors) {
        Vector s(2);
        s.fill(scale);
        CorrectScaleOF rescaled(&objective, s);
        status = runOptimizer(0.1, 1e-7, 0, &rescaled);
      } else {
        status = runOptimizer(0.1 * scale, 1e-7 * scale, 0, &objective);
      }
      ASSERT_EQ(status, 0);
      EXPECT_EQ(objective.nonFinitePoints, 0);
      ASSERT_EQ(objective.xBest.size(), 2);
      EXPECT_NEAR(objective.xBest[0] / scale, 3, kRelativeTolerance);
      EXPECT_NEAR(objective.xBest[1] / scale, -1, kRelativeTolerance);
      if (reference < 0) reference = objective.nfe;
      EXPECT_NEAR(objective.nfe, reference, kEvaluationSlack);
      std::printf("scale %g%s: %d evaluations\n", scale, factors ? " (factors)" : "",
                  objective.nfe);
    }
  }
}

}  // namespace
}  // namespace TALMIR
