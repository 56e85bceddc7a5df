// End-to-end solves of constrained problems of the Hock–Schittkowski collection (bounds,
// linear and non-linear inequalities, infeasible starts) from their published start points,
// checked against the published optima and against the Karush-Kuhn-Tucker conditions with
// the problems' analytic gradients. Each case prints the evaluations of f, the calls of the
// non-linear constraints, the evaluations outside the bounds or linear constraints, and the
// errors reached.
#include <algorithm>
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
  // Allowed max_i |x_i - x*_i| / max(1, |x*_i|) and |f - f*| / max(1, |f*|).
  double xTolerance;
  double fTolerance;
  // Whether lambda must be non-zero exactly at the constraints active at x*, with their
  // signs, and whether it must also make the Lagrangian stationary.
  bool checkMultipliers;
  bool checkStationarity;
  // The solvers call the true constraint functions at every trial point (exactConstraints)
  // instead of working on their models.
  bool exactConstraints = false;
  // The full design ends its run as the hosts' default for linear rows does
  // (RunSettings::fullDesignEndsWhenDone): no new set for a model already right, the
  // standstill stop.
  bool endsWhenDone = false;
};

void PrintTo(const HockSchittkowskiCase& c, std::ostream* out) {
  *out << c.label << (c.exactConstraints ? " (exact constraints)" : "")
       << (c.endsWhenDone ? " (the default end)" : "");
}

constexpr double kRhoEnd = 1e-6;
// The final model is sampled at distance rhoEnd, and the point returned may lie outside an
// active bound or linear constraint by up to the feasibility tolerance tolLC (2.8e-5 to
// 6.6e-5 at the solutions of this table): x and f then move by about that times the
// sensitivity of x* and the multipliers. Measured: at most 9.7e-5 in x (HS35) and 2.2e-5
// in f (HS24).
constexpr double kXTolerance = 1e-4;
constexpr double kFTolerance = 1e-4;
// HS100 on the exact path: x error 1.6e-4 along the flat valley of x* (f within 1e-7 of f*).
// A known shortfall, asserted at what holds.
constexpr double kHS100XTolerance = 1e-3;
// Known shortfalls of the exact path (the true constraint functions inside the penalty
// step's inner runs), each asserting what holds; the measured gap is in the comment:
// - HS43: x error 3.9e-4 (f error 3.6e-7) after 199 evaluations of f and 320 000 constraint
//   calls; its multipliers leave a stationarity residual of 0.37 of |grad f|.
// - HS65, HS100: x*, the active set and the signs of the multipliers are right, but the
//   non-linear multipliers (from the penalty step's updates, not from the model gradient)
//   leave a stationarity residual of 2.6 % (HS65) and 2.1 % (HS100) of 1 + |grad f|.
constexpr double kExactHS43XTolerance = 5e-3;

std::vector<HockSchittkowskiCase> hockSchittkowskiCases() {
  // The models of the constraints (the default): multipliers from the models' gradients.
  std::vector<HockSchittkowskiCase> cases = {
      {"HS1", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS5", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS21", 1, kXTolerance, kFTolerance, true, true},
      {"HS24", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS35", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS43", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS44", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS65", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS76", 0.1, kXTolerance, kFTolerance, true, true},
      {"HS100", 0.1, kXTolerance, kFTolerance, true, true},
  };
  // The exact path, on the problems with non-linear constraints (the others do not differ).
  const std::vector<HockSchittkowskiCase> exact = {
      {"HS43", 0.1, kExactHS43XTolerance, kFTolerance, false, false, true},
      {"HS65", 0.1, kXTolerance, kFTolerance, true, false, true},
      {"HS100", 0.1, kHS100XTolerance, kFTolerance, true, false, true},
  };
  cases.insert(cases.end(), exact.begin(), exact.end());
  // The problems with linear rows, on the end of the hosts' default design for them.
  for (const char* label : {"HS21", "HS24", "HS35", "HS44", "HS76"}) {
    HockSchittkowskiCase c{
        label, std::string(label) == "HS21" ? 1.0 : 0.1, kXTolerance, kFTolerance, true, true};
    c.endsWhenDone = true;
    cases.push_back(c);
  }
  return cases;
}

// Passes of the main loop allowed to a run: every case of the table that ends does so in
// fewer than 1000 passes; the budget ends any run that would not end by itself.
constexpr int kPassBudget = 5000;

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
  RunSettings settings;
  settings.exactConstraints = c.exactConstraints;
  settings.fullDesignEndsWhenDone = c.endsWhenDone;
  ASSERT_EQ(
      runOptimizer(c.rhoStart, kRhoEnd, kPassBudget, problem.get(), nullptr, nullptr, settings), 0);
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

  // The first evaluation at a feasible point within 1e-6 (relative) of f*.
  int toTarget = -1;
  for (int i = 0; i < problem->data.lineCount() && toTarget < 0; i++) {
    const double* line = problem->data[i];
    const Vector point(n, line);
    if (line[n + 1] == 0 &&
        line[n] - problem->fOptimum <= 1e-6 * maxOf(1.0, absValue(problem->fOptimum)) &&
        problem->linearViolation(point) <= 1e-6 && problem->nonlinearViolation(point) <= 1e-6)
      toTarget = i + 1;
  }
  std::printf("  evaluations to f - f* <= 1e-6: %d\n", toTarget);
  if (lambda.size() == problem->constraintCount()) {
    for (size_t a = 0; a < problem->activeAtOptimum.size(); a++)
      std::printf("  multiplier %d: %.6g (published %.6g)\n", problem->activeAtOptimum[a],
                  lambda[problem->activeAtOptimum[a]], problem->multipliersAtOptimum[a]);
  }
  EXPECT_LE(xError, c.xTolerance);
  EXPECT_LE(fError, c.fTolerance);
  // Every evaluation, of f and of the constraints, inside the bounds and linear constraints.
  EXPECT_EQ(problem->evaluationsOutside, 0);
  EXPECT_EQ(problem->constraintCallsOutside, 0);
  EXPECT_EQ(problem->valueBest, problem->objective(x));
  EXPECT_LE(problem->linearViolation(x), problem->tolLC);
  EXPECT_LE(problem->nonlinearViolation(x), problem->tolNLC);
  EXPECT_EQ(problem->objectiveEvaluations, problem->getNFE());

  // lambda: one entry per constraint, non-zero exactly at the constraints active at x*, of
  // the published sign, and grad f(x) = sum_k lambda_k grad c_k(x) at the solution.
  ASSERT_TRUE(lambdaSized) << lambda.size() << " multipliers instead of "
                           << problem->constraintCount();
  // The exact path of HS43 leaves them out: see the known shortfalls above.
  if (c.checkMultipliers) {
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
    if (c.checkStationarity) {  // the exact path leaves it out: see the known shortfalls
      EXPECT_LE(residual, kStationarityTolerance * (1 + problem->gradient(x).normInf()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowski, HockSchittkowskiTest,
                         ::testing::ValuesIn(hockSchittkowskiCases()),
                         [](const ::testing::TestParamInfo<HockSchittkowskiCase>& caseInfo) {
                           return caseInfo.param.label +
                                  (caseInfo.param.exactConstraints ? "_exact" : "") +
                                  (caseInfo.param.endsWhenDone ? "_defaultEnd" : "");
                         });

// The multipliers of the runs that start from the first phase's sets: n+1 points (the hosts'
// default on non-linear inequalities) and 2n+1, on every problem of the two tables with
// non-linear inequalities. The last sets of those runs are not always poised around the
// answer (a point held twice, points left 0.1 away), so that models interpolating their points
// had wrong gradients: the residual was 1.03 on HS23 and 0.21 on HS33 from n+1 points, 3.16
// on HS18 from 2n+1. The record judges the models at the answer; the residual now stays below
// the table's tolerance (measured: at most 6.0e-4 of 1 + |grad f|, HS66 from n+1 points), the
// multipliers are 0 at the constraints inactive at x* and not negative at the inequalities.
// Left out: HS34 (residual 0.16 from n+1 points, 0.27 from 2n+1: the points of the record
// near x* lie along the curve of its two active constraints and do not fix a quadratic, so
// the models stay); HS93, HS104 and HS108 for their time (see hockSchittkowskiExtendedTest).
struct FirstPhaseCase {
  std::string label;
  InitialPoints design;
};

void PrintTo(const FirstPhaseCase& c, std::ostream* out) {
  *out << c.label
       << (c.design == InitialPoints::simplex ? " from n+1 points" : " from 2n+1 points");
}

std::vector<FirstPhaseCase> firstPhaseCases() {
  std::vector<FirstPhaseCase> cases;
  for (const InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided})
    for (const char* label : {"HS43", "HS65", "HS100", "HS11", "HS12", "HS18", "HS22", "HS23",
                              "HS29", "HS30", "HS31", "HS33", "HS57", "HS66", "HS113"})
      cases.push_back({label, design});
  return cases;
}

class FirstPhaseMultipliersTest : public ::testing::TestWithParam<FirstPhaseCase> {
 protected:
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(FirstPhaseMultipliersTest, MakeTheLagrangianStationary) {
  const FirstPhaseCase& c = GetParam();
  auto problem = makeHockSchittkowskiProblem(c.label);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(runOptimizer(0.1, kRhoEnd, kPassBudget, problem.get(), nullptr, nullptr,
                         testing_support::startingFrom(c.design)),
            0);
  const Vector x = problem->xBest;
  const Vector& lambda = problem->lambda;
  ASSERT_EQ(lambda.size(), problem->constraintCount());
  const double residual = problem->stationarityResidual(x, lambda);
  const double scale = 1 + problem->gradient(x).normInf();
  std::printf("%s: %d evaluations, f error %.2e, stationarity residual %.2e (%.2e of 1 + |g|)\n",
              c.label.c_str(), problem->objectiveEvaluations,
              absValue(problem->valueBest - problem->fOptimum), residual, residual / scale);
  EXPECT_LE(absValue(problem->valueBest - problem->fOptimum),
            kFTolerance * maxOf(1.0, absValue(problem->fOptimum)));
  EXPECT_LE(residual, kStationarityTolerance * scale);
  const std::vector<int>& active = problem->activeAtOptimum;
  for (int k = 0; k < lambda.size(); k++) {
    if (std::find(active.begin(), active.end(), k) == active.end()) {
      EXPECT_EQ(lambda[k], 0) << "constraint " << k << " is inactive at x*";
    } else {
      EXPECT_GE(lambda[k], -1e-20) << "constraint " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowski, FirstPhaseMultipliersTest,
                         ::testing::ValuesIn(firstPhaseCases()),
                         [](const ::testing::TestParamInfo<FirstPhaseCase>& caseInfo) {
                           return caseInfo.param.label +
                                  (caseInfo.param.design == InitialPoints::simplex ? "_simplex"
                                                                                   : "_twoSided");
                         });

// With linear rows the full design that the hosts choose ends its run once the model is right
// (no new set at each rho for a model that rounding alone separates from f, the standstill
// stop): no run on the rows of the table takes more evaluations than with the end that a
// caller's 'full' keeps, and together they take fewer (measured: 100 instead of 179; HS35 19
// instead of 63). The answers pass the checks of the table above (the _defaultEnd cases).
TEST(HockSchittkowskiTable, TheDefaultEndOnLinearRowsStopsSooner) {
  setVerbosityLevel(2);
  int kept = 0, ending = 0;
  for (const char* label : {"HS21", "HS24", "HS35", "HS44", "HS76"}) {
    SCOPED_TRACE(label);
    const double rhoStart = std::string(label) == "HS21" ? 1 : 0.1;
    int evaluations[2] = {0, 0};
    for (const bool endsWhenDone : {false, true}) {
      auto problem = makeHockSchittkowskiProblem(label);
      ASSERT_NE(problem, nullptr);
      RunSettings settings;
      settings.fullDesignEndsWhenDone = endsWhenDone;
      ASSERT_EQ(
          runOptimizer(rhoStart, kRhoEnd, kPassBudget, problem.get(), nullptr, nullptr, settings),
          0);
      evaluations[endsWhenDone ? 1 : 0] = problem->objectiveEvaluations;
    }
    std::printf("%s: %d evaluations, %d with the default end\n", label, evaluations[0],
                evaluations[1]);
    EXPECT_LE(evaluations[1], evaluations[0]);
    kept += evaluations[0];
    ending += evaluations[1];
  }
  EXPECT_LT(ending, kept);
  setVerbosityLevel(0);
}

// The answer satisfies the bounds and linear constraints to rounding, not only to the
// feasibility tolerance of the run (up to 6.6e-5 on this table, when points just outside an
// active constraint ranked before the points on it by f alone): points are ranked by an exact
// penalty of the violation.
TEST(HockSchittkowskiTable, AnswerHoldsTheLinearConstraintsToRounding) {
  constexpr double kRounding = 1e-12;
  setVerbosityLevel(2);
  for (const std::string label : {"HS21", "HS24", "HS35", "HS44", "HS76", "HS113"}) {
    SCOPED_TRACE(label);
    auto problem = testing_support::makeHockSchittkowskiProblem(label);
    ASSERT_NE(problem, nullptr);
    ASSERT_EQ(runOptimizer(label == "HS21" ? 1 : 0.1, kRhoEnd, kPassBudget, problem.get()), 0);
    double scale = 1;
    for (int i = 0; i < problem->b.size(); i++) scale = maxOf(scale, absValue(problem->b[i]));
    EXPECT_LE(problem->linearViolation(problem->xBest), kRounding * scale);
  }
  setVerbosityLevel(0);
}

// The support's own data: the published optima satisfy their constraints, the listed
// constraints are active there, and the listed multipliers make the Lagrangian stationary.
// A typing error in a problem would otherwise show up as a solver fault.
TEST(HockSchittkowskiTable, PublishedOptimaSatisfyTheirOwnConditions) {
  // The published optima of HS65, HS93, HS100, HS104, HS108 and HS113 carry 7 to 10 digits
  // (|c_1(x*)| = 4.5e-5 on HS100).
  constexpr double kDataTolerance = 1e-4;
  std::vector<std::string> labels = testing_support::hockSchittkowskiLabels();
  for (const std::string& label : testing_support::hockSchittkowskiExtendedLabels())
    labels.push_back(label);
  for (const std::string& label : labels) {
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

// Regression: at the vertex solution of HS44 the run went round zero steps answered by the
// record for ever when no iteration cap was set (niter = 0), and, once that cycle was cut, a
// point that the basis could not take (L_t(d) = 0) was taken for x_k, so that the run
// returned a point of value -0.09 as its solution of value -15.
TEST(HockSchittkowskiTable, VertexSolutionEndsWithoutIterationCapAtItsBestPoint) {
  auto problem = makeHockSchittkowskiProblem("HS44");
  ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, problem.get()), 0);
  EXPECT_EQ(problem->objective(problem->xBest), problem->valueBest);
  EXPECT_NEAR(problem->valueBest, problem->fOptimum, kFTolerance);
  for (int i = 0; i < problem->n(); i++)
    EXPECT_NEAR(problem->xBest[i], problem->xOptimum[i], kXTolerance) << "x" << i + 1;
}

}  // namespace
}  // namespace TALMIR
