// Rounds of several points (Options::batchSize = q > 1) through solve and its batch form:
// every call after the first model's holds at most q points, each line of the trace carries
// the round (the call) it came from, the budget counts points, every point lies in the bounds
// and the linear rows, a failed point of a round is a failed evaluation, and the runs reach
// the answer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/solve.h"
#include "diagnostics/diagnostics.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

// A problem whose batch form records the size of each call and checks each point.
struct RecordedProblem {
  Problem problem;
  std::vector<int> callSizes;  // the points of each call: 1 for a call of objective
  std::vector<std::vector<double>> points;
};

void recordCalls(RecordedProblem* r) {
  ObjectiveCall f = r->problem.objective;
  const int n = r->problem.dimension();
  r->problem.objective = [r, f, n](const double* x, int* flag) {
    r->callSizes.push_back(1);
    r->points.emplace_back(x, x + n);
    return f(x, flag);
  };
  r->problem.objectiveBatch = [r, f, n](const double* points, int k, double* values, int* flags) {
    r->callSizes.push_back(k);
    for (int i = 0; i < k; i++) {
      const double* x = points + static_cast<size_t>(i) * n;
      r->points.emplace_back(x, x + n);
      values[i] = f(x, &flags[i]);
    }
    return true;
  };
}

double rosenbrock(const double* x, int n) {
  double f = 0;
  for (int i = 0; i + 1 < n; i++)
    f += 100 * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1 - x[i], 2);
  return f;
}

struct RoundCase {
  int n;
  int q;
};

class BatchRoundsTest : public ::testing::TestWithParam<RoundCase> {
 protected:
  void SetUp() override { setVerbosityLevel(0); }
};

// Each call after the first model's holds at most q points; the lines of one call share its
// round, the rounds count the calls in order, and the run solves the problem.
TEST_P(BatchRoundsTest, RoundsHoldAtMostQPointsAndTheTraceNamesThem) {
  const RoundCase c = GetParam();
  RecordedProblem r;
  r.problem.x0.assign(c.n, -1.2);
  r.problem.x0[c.n - 1] = 1;
  const int n = c.n;
  r.problem.objective = [n](const double* x, int* flag) {
    *flag = 0;
    return rosenbrock(x, n);
  };
  recordCalls(&r);
  Options options;
  options.scaling = Scaling::none;
  options.rhoStart = 0.5;
  options.rhoEnd = 1e-8;
  options.batchSize = c.q;
  const Summary s = solve(r.problem, options);
  EXPECT_LT(s.f, 1e-10);
  ASSERT_GE(r.callSizes.size(), 3u);
  // The start point alone, then the first model's sites in one call.
  int largest = 0;
  for (size_t i = 2; i < r.callSizes.size(); i++) {
    EXPECT_LE(r.callSizes[i], c.q) << "call " << i;
    largest = std::max(largest, r.callSizes[i]);
  }
  if (c.q > 1) {
    EXPECT_GT(largest, 1) << "no round of more than one point after the first model";
  }
  EXPECT_EQ(s.rounds, static_cast<int>(r.callSizes.size()));
  ASSERT_EQ(static_cast<int>(s.traceRounds.size()), s.traceLines);
  ASSERT_EQ(s.traceLines, static_cast<int>(r.points.size()));
  // Line by line, the trace is the calls in order, each line with its call's round.
  int line = 0;
  for (size_t call = 0; call < r.callSizes.size(); call++) {
    for (int i = 0; i < r.callSizes[call]; i++, line++) {
      EXPECT_EQ(s.traceRounds[line], static_cast<int>(call) + 1) << "line " << line;
      for (int j = 0; j < n; j++)
        EXPECT_EQ(s.trace[static_cast<size_t>(line) * (n + 2) + j], r.points[line][j]);
    }
  }
  EXPECT_EQ(s.evaluations, s.traceLines);
}

INSTANTIATE_TEST_SUITE_P(Rosenbrock, BatchRoundsTest,
                         ::testing::Values(RoundCase{2, 1}, RoundCase{2, 4}, RoundCase{2, 8},
                                           RoundCase{5, 4}, RoundCase{5, 6}, RoundCase{5, 12}));

// The budget counts points: a round larger than what is left is cut to it, and the run ends
// with exactly the budget evaluated.
TEST(BatchRounds, TheBudgetCountsPoints) {
  for (int budget : {9, 23, 37}) {
    RecordedProblem r;
    r.problem.x0 = {-1.2, 1, -1.2, 1};
    r.problem.objective = [](const double* x, int* flag) {
      *flag = 0;
      return rosenbrock(x, 4);
    };
    recordCalls(&r);
    Options options;
    options.scaling = Scaling::none;
    options.rhoStart = 0.5;
    options.rhoEnd = 1e-10;
    options.batchSize = 8;
    options.maxEvaluations = budget;
    const Summary s = solve(r.problem, options);
    EXPECT_EQ(s.evaluations, budget);
    EXPECT_EQ(static_cast<int>(r.points.size()), budget);
    EXPECT_EQ(s.reason, ExitReason::evaluationLimit) << s.message;
    EXPECT_TRUE(std::isfinite(s.f));
  }
}

// Every point of every round lies in the bounds and satisfies the linear row; the answer is
// the constrained minimiser (1, 1) of |x - (2, 2)|^2 on [0, 1.5]^2 with x1 + x2 <= 2.
TEST(BatchRounds, EveryPointOfARoundIsInTheBoundsAndTheRows) {
  for (int q : {2, 5, 8}) {
    RecordedProblem r;
    r.problem.x0 = {0.1, 0.2};
    r.problem.lower = {0, 0};
    r.problem.upper = {1.5, 1.5};
    r.problem.linearRows = {-1, -1};
    r.problem.b = {-2};
    r.problem.objective = [](const double* x, int* flag) {
      *flag = 0;
      return std::pow(x[0] - 2, 2) + std::pow(x[1] - 2, 2);
    };
    recordCalls(&r);
    Options options;
    options.scaling = Scaling::none;
    options.rhoStart = 0.3;
    options.batchSize = q;
    const Summary s = solve(r.problem, options);
    EXPECT_NEAR(s.x[0], 1, 1e-5);
    EXPECT_NEAR(s.x[1], 1, 1e-5);
    int largest = 0;
    for (size_t i = 2; i < r.callSizes.size(); i++) largest = std::max(largest, r.callSizes[i]);
    EXPECT_GT(largest, 1);
    for (const std::vector<double>& x : r.points) {
      EXPECT_GE(x[0], 0);
      EXPECT_LE(x[0], 1.5);
      EXPECT_GE(x[1], 0);
      EXPECT_LE(x[1], 1.5);
      EXPECT_GE(-x[0] - x[1], -2 - 1e-10 * (2 + std::fabs(x[0]) + std::fabs(x[1])));
    }
  }
}

// A point of a round where f fails (x1 > 0.5) is a failed evaluation: flagged in the trace
// with its round, counted, and the others of its round still enter the model; the run ends
// at the best point of the region where f can be computed.
TEST(BatchRounds, AFailedPointOfARoundIsAFailedEvaluation) {
  RecordedProblem r;
  r.problem.x0 = {0, 0};
  r.problem.objective = [](const double* x, int* flag) {
    *flag = x[0] > 0.5 ? 1 : 0;
    return *flag != 0 ? NAN : std::pow(x[0] - 1, 2) + std::pow(x[1] - 1, 2);
  };
  recordCalls(&r);
  Options options;
  options.scaling = Scaling::none;
  options.rhoStart = 0.2;
  options.batchSize = 4;
  const Summary s = solve(r.problem, options);
  EXPECT_LE(s.x[0], 0.5);
  EXPECT_NEAR(s.x[0], 0.5, 1e-3);
  EXPECT_NEAR(s.x[1], 1, 1e-3);
  EXPECT_GT(s.failedEvaluations, 0);
  // Some failure came in a round with a point that succeeded.
  const int n = 2;
  bool mixedRound = false;
  int failed = 0;
  for (int i = 0; i < s.traceLines; i++) {
    if (s.trace[static_cast<size_t>(i) * (n + 2) + n + 1] == 0) continue;
    failed++;
    for (int j = 0; j < s.traceLines; j++)
      if (s.traceRounds[j] == s.traceRounds[i] &&
          s.trace[static_cast<size_t>(j) * (n + 2) + n + 1] == 0)
        mixedRound = true;
  }
  EXPECT_EQ(failed, s.failedEvaluations);
  EXPECT_TRUE(mixedRound);
}

}  // namespace
}  // namespace TALMIR
