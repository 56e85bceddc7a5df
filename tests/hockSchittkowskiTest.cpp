// End-to-end solves of constrained problems of the Hock–Schittkowski collection (bounds,
// linear and non-linear inequalities, infeasible starts) from their published start points,
// checked against the published optima and against the Karush-Kuhn-Tucker conditions with
// the problems' analytic gradients. Each case prints the evaluations of f, the calls of the
// non-linear constraints, the evaluations outside the bounds or linear constraints, and the
// errors reached.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "support/TestSupport.h"
#include "support/hockSchittkowski.h"

namespace TALMIR {
namespace {

using testing_support::HockSchittkowskiProblem;
using testing_support::makeHockSchittkowskiProblem;

struct HockSchittkowskiCase {
  std::string label;
  double rhoStart;
  double rhoEnd;
  // Allowed max_i |x_i - x*_i| / max(1, |x*_i|) and |f - f*| / max(1, |f*|).
  double xTolerance;
  double fTolerance;
};

void PrintTo(const HockSchittkowskiCase& c, std::ostream* out) { *out << c.label; }

// At a regular solution the final model is sampled at distance rhoEnd: the solution lies
// within a few rhoEnd of x*, f within a few rhoEnd times |grad f| of f*.
constexpr double kRegularFactor = 10;
// The published optima of HS65 and HS100 carry 7 to 10 digits; their own rounding
// (|c_1(x*)| = 4.5e-5 on HS100) is above the rhoEnd of the run.
constexpr double kPublishedDigits = 1e-5;

std::vector<HockSchittkowskiCase> hockSchittkowskiCases() {
  constexpr double rhoEnd = 1e-6;
  constexpr double x = kRegularFactor * rhoEnd;
  return {
      {"HS1", 0.1, rhoEnd, x, x},  {"HS5", 0.1, rhoEnd, x, x},
      {"HS21", 1, rhoEnd, x, x},   {"HS24", 0.1, rhoEnd, x, x},
      {"HS35", 0.1, rhoEnd, x, x}, {"HS43", 0.1, rhoEnd, x, x},
      {"HS44", 0.1, rhoEnd, x, x}, {"HS65", 0.1, rhoEnd, kPublishedDigits, kPublishedDigits},
      {"HS76", 0.1, rhoEnd, x, x}, {"HS100", 0.1, rhoEnd, kPublishedDigits, kPublishedDigits},
  };
}

// Multipliers come from the model's gradient at the solution, which interpolation at
// distance rhoEnd fixes to about rhoEnd times the second derivatives: far below this.
constexpr double kStationarityTolerance = 1e-3;
// A multiplier of a constraint active at x* whose published value is at least this far
// from 0 must come out non-zero with the same sign; the smallest of the table is 0.04.
constexpr double kSmallestActiveMultiplier = 0.01;

class HockSchittkowskiTest : public ::testing::TestWithParam<HockSchittkowskiCase> {
 protected:
  // The runs print thousands of progress lines; only the results are of interest here.
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(HockSchittkowskiTest, ReachesPublishedOptimumWithItsMultipliers) {
  const HockSchittkowskiCase& c = GetParam();
  auto problem = makeHockSchittkowskiProblem(c.label);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(runOptimizer(c.rhoStart, c.rhoEnd, 0, problem.get()), 0);
  const int n = problem->n();
  ASSERT_EQ(problem->xBest.size(), n);
  const Vector x = problem->xBest;

  double xError = 0;
  for (int i = 0; i < n; i++)
    xError = maxOf(
        xError, absValue(x[i] - problem->xOptimum[i]) / maxOf(1.0, absValue(problem->xOptimum[i])));
  const double fError =
      absValue(problem->valueBest - problem->fOptimum) / maxOf(1.0, absValue(problem->fOptimum));
  const Vector& lambda = problem->lambda;
  const bool lambdaSized = lambda.size() == problem->constraintCount();
  const double residual = lambdaSized ? problem->stationarityResidual(x, lambda) : -1;
  std::printf(
      "%s: n = %d, %d evaluations of f, %d constraint calls, %d outside the linear "
      "constraints; f = %.9g (f* = %.9g), x error %.2e, f error %.2e, violation %.2e / %.2e, "
      "stationarity residual %.2e\n",
      c.label.c_str(), n, problem->objectiveEvaluations, problem->constraintCalls,
      problem->evaluationsOutside, problem->valueBest, problem->fOptimum, xError, fError,
      problem->linearViolation(x), problem->nonlinearViolation(x), residual);

  EXPECT_LE(xError, c.xTolerance);
  EXPECT_LE(fError, c.fTolerance);
  EXPECT_EQ(problem->valueBest, problem->objective(x));
  EXPECT_LE(problem->linearViolation(x), problem->tolLC);
  EXPECT_LE(problem->nonlinearViolation(x), problem->tolNLC);
  EXPECT_EQ(problem->objectiveEvaluations, problem->getNFE());

  // lambda: one entry per constraint, non-zero exactly at the constraints active at x*, of
  // the published sign, and grad f(x) = sum_k lambda_k grad c_k(x) at the solution.
  ASSERT_TRUE(lambdaSized) << lambda.size() << " multipliers instead of "
                           << problem->constraintCount();
  std::vector<int> nonZero;
  for (int k = 0; k < lambda.size(); k++)
    if (lambda[k] != 0) nonZero.push_back(k);
  EXPECT_EQ(nonZero, problem->activeAtOptimum);
  for (size_t a = 0; a < problem->activeAtOptimum.size(); a++) {
    const int k = problem->activeAtOptimum[a];
    const double expected = problem->multipliersAtOptimum[a];
    ASSERT_GE(absValue(expected), kSmallestActiveMultiplier);
    EXPECT_GT(lambda[k] * expected, 0)
        << "multiplier " << k << " = " << lambda[k] << ", published sign of " << expected;
  }
  EXPECT_LE(residual, kStationarityTolerance * (1 + problem->gradient(x).normInf()));
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowski, HockSchittkowskiTest,
                         ::testing::ValuesIn(hockSchittkowskiCases()),
                         [](const ::testing::TestParamInfo<HockSchittkowskiCase>& info) {
                           return info.param.label;
                         });

// The support's own data: the published optima satisfy their constraints, the listed
// constraints are active there, and the listed multipliers make the Lagrangian stationary.
// A typing error in a problem would otherwise show up as a solver fault.
TEST(HockSchittkowskiTable, PublishedOptimaSatisfyTheirOwnConditions) {
  // The published digits of HS65 and HS100 (see kPublishedDigits).
  constexpr double kDataTolerance = 1e-4;
  for (const std::string& label : testing_support::hockSchittkowskiLabels()) {
    SCOPED_TRACE(label);
    auto problem = makeHockSchittkowskiProblem(label);
    ASSERT_NE(problem, nullptr);
    const Vector& x = problem->xOptimum;
    EXPECT_NEAR(problem->objective(x), problem->fOptimum,
                kDataTolerance * maxOf(1.0, absValue(problem->fOptimum)));
    EXPECT_LE(problem->linearViolation(x), kDataTolerance);
    EXPECT_LE(problem->nonlinearViolation(x), kDataTolerance);
    Vector multipliers(problem->constraintCount());
    multipliers.fillZero();
    for (size_t a = 0; a < problem->activeAtOptimum.size(); a++) {
      const int k = problem->activeAtOptimum[a];
      EXPECT_TRUE(problem->constraintExists(k));
      EXPECT_NEAR(problem->constraintValue(k, x), 0, kDataTolerance);
      EXPECT_GT(problem->multipliersAtOptimum[a], 0);
      multipliers[k] = problem->multipliersAtOptimum[a];
    }
    EXPECT_LE(problem->stationarityResidual(x, multipliers),
              kDataTolerance * (1 + problem->gradient(x).normInf()));
    // Gradients against central differences at the start point.
    constexpr double kStep = 1e-6;
    constexpr double kDifferenceTolerance = 1e-4;  // O(kStep^2) times third derivatives
    const Vector x0 = problem->xStart.clone();
    const Vector g = problem->gradient(x0);
    for (int i = 0; i < problem->n(); i++) {
      Vector plus = x0.clone(), minus = x0.clone();
      plus[i] += kStep;
      minus[i] -= kStep;
      EXPECT_NEAR(g[i], (problem->objective(plus) - problem->objective(minus)) / (2 * kStep),
                  kDifferenceTolerance * maxOf(1.0, absValue(g[i])));
      for (int k = 0; k < problem->constraintCount(); k++) {
        if (!problem->constraintExists(k)) continue;  // an absent bound has no gradient
        const Vector dc = problem->constraintGradient(k, x0);
        EXPECT_NEAR(
            dc[i],
            (problem->constraintValue(k, plus) - problem->constraintValue(k, minus)) / (2 * kStep),
            kDifferenceTolerance * maxOf(1.0, absValue(dc[i])))
            << "constraint " << k;
      }
    }
    EXPECT_EQ(problem->objectiveEvaluations, 0);
  }
}

}  // namespace
}  // namespace TALMIR
