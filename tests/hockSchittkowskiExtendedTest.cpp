// End-to-end solves of fourteen of the sixteen extended problems of the Hock–Schittkowski
// table (tests/support/hockSchittkowski.h) from their published start points. They assert what
// holds of the optimizer today: the run ends normally at a point within the feasibility
// tolerances whose value is its own, and within a loose bound of the published f*; each
// case prints the evaluations of f, the calls of the non-linear constraints and the gaps
// reached, and the bound of each case says what was measured. make bench-constrained
// measures the same problems against COBYLA and sqp.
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

using testing_support::makeHockSchittkowskiProblem;

struct ExtendedCase {
  std::string label;
  // Allowed |f - f*| / max(1, |f*|) and max_i |x_i - x*_i| / max(1, |x*_i|).
  double fTolerance;
  double xTolerance;
};

void PrintTo(const ExtendedCase& c, std::ostream* out) { *out << c.label; }

constexpr double kRhoStart = 0.1;
constexpr double kRhoEnd = 1e-6;
// Passes of the main loop allowed to a run, as in tests/hockSchittkowskiTest.cpp.
constexpr int kPassBudget = 5000;

// As in tests/hockSchittkowskiTest.cpp: the final model is sampled at distance rhoEnd and
// the point returned may lie outside an active constraint by up to the feasibility
// tolerance.
constexpr double kFTolerance = 1e-4;
constexpr double kXTolerance = 1e-4;

// Known shortfalls, each bound a few times the gap measured (f error, x error):
// - HS11 ends 1.7e-2 from x* (f error 1.2e-4) although rhoend is 1e-6;
// - HS31 (1.0e-3 in x) and HS57 (6.2e-4 in x, 5e-8 in f) end along a flat valley;
// - HS33 ends 8.5e-5 below f*, outside its bound x1 >= 0 by 3.6e-5 (tolLC allows it);
// - HS93 ends at f* + 1.1e-2 (1.5e-1 in x) after 275 evaluations and 810 000 constraint calls;
// - HS113 3.3e-4 in f, 1.5e-4 in x.
// Left out, for the time they take today, not for what they return: HS104 (37 s, 9.6 million
// constraint calls; f error 2.2e-3) and HS108 (92 s, 35 million constraint calls; it ends at
// f = -0.67499, a local minimum other than x*). make bench-constrained runs them.
std::vector<ExtendedCase> extendedCases() {
  return {
      {"HS11", 1e-3, 5e-2},
      {"HS12", kFTolerance, kXTolerance},
      {"HS18", kFTolerance, kXTolerance},
      {"HS22", kFTolerance, kXTolerance},
      {"HS23", kFTolerance, kXTolerance},
      {"HS29", kFTolerance, kXTolerance},
      {"HS30", kFTolerance, kXTolerance},
      {"HS31", kFTolerance, 5e-3},
      {"HS33", 5e-4, kXTolerance},
      {"HS34", kFTolerance, kXTolerance},
      {"HS57", kFTolerance, 5e-3},
      {"HS66", kFTolerance, kXTolerance},
      {"HS93", 5e-2, 5e-1},
      {"HS113", 1e-3, 1e-3},
  };
}

class HockSchittkowskiExtendedTest : public ::testing::TestWithParam<ExtendedCase> {
 protected:
  // The runs print thousands of progress lines; only the results are of interest here.
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(HockSchittkowskiExtendedTest, EndsFeasibleNearPublishedOptimum) {
  const ExtendedCase& c = GetParam();
  auto problem = makeHockSchittkowskiProblem(c.label);
  ASSERT_NE(problem, nullptr);
  ASSERT_EQ(runOptimizer(kRhoStart, kRhoEnd, kPassBudget, problem.get()), 0);
  const int n = problem->n();
  ASSERT_EQ(problem->xBest.size(), n);
  const Vector x = problem->xBest;
  double xError = 0;
  for (int i = 0; i < n; i++)
    xError = maxOf(
        xError, absValue(x[i] - problem->xOptimum[i]) / maxOf(1.0, absValue(problem->xOptimum[i])));
  const double fError =
      (problem->valueBest - problem->fOptimum) / maxOf(1.0, absValue(problem->fOptimum));
  std::printf(
      "%s: n = %d, %d evaluations of f, %d constraint calls, %d outside the linear "
      "constraints; f = %.9g (f* = %.9g), f error %.2e, x error %.2e, violation %.2e / %.2e\n",
      c.label.c_str(), n, problem->objectiveEvaluations, problem->constraintCalls,
      problem->evaluationsOutside, problem->valueBest, problem->fOptimum, fError, xError,
      problem->linearViolation(x), problem->nonlinearViolation(x));

  EXPECT_EQ(problem->valueBest, problem->objective(x));
  // Every evaluation, of f and of the constraints, inside the bounds and linear constraints.
  EXPECT_EQ(problem->evaluationsOutside, 0);
  EXPECT_EQ(problem->constraintCallsOutside, 0);
  EXPECT_LE(problem->linearViolation(x), problem->tolLC);
  EXPECT_LE(problem->nonlinearViolation(x), problem->tolNLC);
  EXPECT_LE(absValue(fError), c.fTolerance);
  EXPECT_LE(xError, c.xTolerance);
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowski, HockSchittkowskiExtendedTest,
                         ::testing::ValuesIn(extendedCases()),
                         [](const ::testing::TestParamInfo<ExtendedCase>& caseInfo) {
                           return caseInfo.param.label;
                         });

}  // namespace
}  // namespace TALMIR
