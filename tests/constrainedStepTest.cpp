#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "solvers/constrainedStep.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::consoleText;
using testing_support::entriesOf;
using testing_support::makeMatrix;
using testing_support::makeVector;

// Steps that lie on a boundary are computed from a QR factorisation: exact up to rounding.
constexpr double kOnBoundary = 1e-12;
// Multipliers from one triangular solve on exact data.
constexpr double kMultiplier = 1e-10;
// A full run to rhoEnd = 1e-8 on an exact quadratic model ends within the feasibility
// tolerance tolLC = (m + 2n)(1 + max |b - A x|) 1e-6 of the boundary (here up to 2.5e-5): the
// best point may lie that far outside along the normal of an active constraint.
constexpr double kSolved = 1e-4;

// A problem that is only its constraints: the step solver never evaluates f.
class ConstraintsOnly : public ObjectiveFunction {
 public:
  ConstraintsOnly(int n, std::vector<double> lower, std::vector<double> upper,
                  Matrix rows = Matrix(), Vector rhs = Vector()) {
    xStart = Vector(n);
    xStart.fillZero();
    setDefaultBounds();
    for (int i = 0; i < n; i++) {
      bl[i] = lower[i];
      bu[i] = upper[i];
    }
    A = rows.lineCount() == 0 ? Matrix(0, n) : rows;
    b = rhs;
    initTolLC();
    lambda = Vector(2 * n + A.lineCount() + nNLConstraints);
    lambda.fillZero();
  }
  double eval(const Vector&, int* errorFlag) override {
    *errorFlag = 0;
    return 0;
  }
};

Vector step(ConstraintsOnly& problem, const Matrix& H, const Vector& G, double delta,
            const Vector& xk, int* info = nullptr, double* minEig = nullptr) {
  return constrainedStep(H, G.clone(), delta, info, 1000, minEig, xk, &problem, 1.0, &runOptimizer);
}

TEST(ConstrainedStepTest, StepInsideEveryConstraintIsTheUnconstrainedStep) {
  ConstraintsOnly problem(2, {-10, -10}, {10, 10});
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector s = step(problem, H, makeVector({-2, 4}), 5.0, makeVector({0, 0}));
  EXPECT_NEAR(s[0], 1, kOnBoundary);
  EXPECT_NEAR(s[1], -2, kOnBoundary);
  EXPECT_EQ(entriesOf(problem.lambda), std::vector<double>(4, 0.0));
}

// The Newton step (1, -2) crosses x1 >= -1: the step ends on that bound, x0 free, and the
// multiplier of the bound is the gradient component it holds back: H s + G = mu e_1.
TEST(ConstrainedStepTest, StepCrossingOneBoundStopsOnItWithPositiveMultiplier) {
  ConstraintsOnly problem(2, {-10, -1}, {10, 10});
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector s = step(problem, H, makeVector({-2, 4}), 5.0, makeVector({0, 0}));
  EXPECT_NEAR(s[0], 1, kOnBoundary);
  EXPECT_NEAR(s[1], -1, kOnBoundary);
  EXPECT_NEAR(problem.lambda[1], 2, kMultiplier);  // 2 * (-1) + 4
  EXPECT_EQ(problem.lambda[0], 0);
  EXPECT_EQ(problem.lambda[2], 0);
  EXPECT_EQ(problem.lambda[3], 0);
}

// The lower bound x0 >= 0 is active at entry, but the model pulls x0 up: its multiplier
// comes out negative and it is dropped in the first iteration; the step is then free.
TEST(ConstrainedStepTest, BoundActiveAtEntryWithNegativeMultiplierIsDropped) {
  ConstraintsOnly problem(2, {0, -10}, {10, 10});
  problem.lambda[0] = 1.0;
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector s = step(problem, H, makeVector({-2, 0}), 5.0, makeVector({0, 0}));
  EXPECT_NEAR(s[0], 1, kOnBoundary);
  EXPECT_NEAR(s[1], 0, kOnBoundary);
  EXPECT_EQ(problem.lambda[0], 0);
}

// Two active bounds in two variables: the step is the vertex they define, and the
// unconstrained solver is never called (info and minEig keep their values).
TEST(ConstrainedStepTest, ExactlyNActiveConstraintsGiveTheVertex) {
  ConstraintsOnly problem(2, {0.5, -10}, {10, -0.25});
  problem.lambda[0] = 1.0;
  problem.lambda[3] = 1.0;
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  int info = 77;
  double minEig = 77;
  const Vector s = step(problem, H, makeVector({-2, 4}), 5.0, makeVector({0, 0}), &info, &minEig);
  EXPECT_NEAR(s[0], 0.5, kOnBoundary);
  EXPECT_NEAR(s[1], -0.25, kOnBoundary);
  EXPECT_EQ(info, 77);
  EXPECT_EQ(minEig, 77);
  // H s + G = (-1, 3.5) = mu_0 e_0 + mu_1 (-e_1): mu_0 = -1 < 0 (dropped), mu_1 = -3.5.
  EXPECT_EQ(problem.lambda[0], 0);
}

TEST(ConstrainedStepTest, MoreActiveConstraintsThanVariablesIsAFatalExit) {
  ConstraintsOnly problem(1, {-1}, {1}, makeMatrix({{1}}), makeVector({-2}));
  problem.lambda.fill(1.0);
  const Matrix H = makeMatrix({{2}});
  EXPECT_FATAL_EXIT(step(problem, H, makeVector({1}), 1.0, makeVector({0})),
                    ExitCode::unrecoverable);
  EXPECT_NE(consoleText().find("strange things happening...\n"), std::string::npos);
}

// Two rows marked active by the last step but 0.5 from xk, beyond the radius 0.4 (active at a
// trial point that was not accepted): they leave the active set on entry, and the step is
// that of the free model inside the radius (the step onto their vertex (1.5, 1.5) had been 0).
TEST(ConstrainedStepTest, RowsBeyondTheRadiusLeaveTheActiveSetOnEntry) {
  ConstraintsOnly problem(2, {-10, -10}, {10, 10}, makeMatrix({{-1, 0}, {0, -1}}),
                          makeVector({-1.5, -1.5}));
  problem.lambda[4] = 1.0;
  problem.lambda[5] = 1.0;
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  // The model (s1 - 0.1)^2 + (s2 - 0.1)^2: its minimiser (0.1, 0.1) within the radius 0.4.
  Vector s = step(problem, H, makeVector({-0.2, -0.2}), 0.4, makeVector({1, 1}));
  EXPECT_NEAR(s[0], 0.1, 1e-12);
  EXPECT_NEAR(s[1], 0.1, 1e-12);
  EXPECT_EQ(problem.lambda[4], 0);
  EXPECT_EQ(problem.lambda[5], 0);
}

// A variable with bl = bu and both bounds active when the call starts: the active rows e_0
// and -e_0 are dependent. The call returns the zero step of full size and the dependent row
// (the upper bound, after the lower one) leaves the active set; the next call then steps
// along the free variable while x0 stays at its fixed value.
TEST(ConstrainedStepTest, DependentActiveSetAtEntryGivesZeroStepAndIndependentRows) {
  ConstraintsOnly problem(2, {1, -10}, {1, 10});
  problem.lambda[0] = 1.0;
  problem.lambda[2] = 1.0;
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector xk = makeVector({1, 0});
  Vector s = step(problem, H, makeVector({-2, 4}), 5.0, xk);
  EXPECT_EQ(entriesOf(s), std::vector<double>(2, 0.0));
  EXPECT_NE(problem.lambda[0], 0);
  EXPECT_EQ(problem.lambda[2], 0);

  s = step(problem, H, makeVector({-2, 4}), 5.0, xk);
  EXPECT_NEAR(s[0], 0, kOnBoundary);
  EXPECT_NEAR(s[1], -2, kOnBoundary);
}

// A linear constraint A x >= b, read in that sense: x0 + x1 >= 1 with the model pulling
// towards (1, -2) (where x0 + x1 = -1): the step ends on the line at the projection.
TEST(ConstrainedStepTest, LinearConstraintHoldsInTheGreaterOrEqualSense) {
  ConstraintsOnly problem(2, {-10, -10}, {10, 10}, makeMatrix({{1, 1}}), makeVector({1}));
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector s = step(problem, H, makeVector({-2, 4}), 5.0, makeVector({0, 0}));
  // Projection of (1, -2) on x0 + x1 = 1: (1, -2) + t (1, 1) with 2t - 1 = 1.
  EXPECT_NEAR(s[0], 2, kOnBoundary);
  EXPECT_NEAR(s[1], -1, kOnBoundary);
  EXPECT_NEAR(problem.lambda[4], 2, kMultiplier);
}

// An infeasible point xk (x0 = -1 below bl = 0) and a model that pulls further away: the
// most violated bound is activated, and the step moves back onto it.
TEST(ConstrainedStepTest, InfeasiblePointIsMovedOntoTheMostViolatedBound) {
  ConstraintsOnly problem(2, {0, -10}, {10, 10});
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  const Vector s = step(problem, H, makeVector({2, 0}), 5.0, makeVector({-1, 0}));
  EXPECT_NEAR(s[0], 1, kOnBoundary);
  EXPECT_NEAR(s[1], 0, kOnBoundary);
}

// The step never leaves the trust region, whatever is active.
TEST(ConstrainedStepTest, StepStaysInsideTheRadius) {
  ConstraintsOnly problem(3, {-10, -0.1, -10}, {0.2, 10, 10}, makeMatrix({{1, 1, 1}}),
                          makeVector({-0.3}));
  const Matrix H = makeMatrix({{1, 0.2, 0}, {0.2, 3, 0.1}, {0, 0.1, 2}});
  const Vector s = step(problem, H, makeVector({-5, 6, 7}), 0.5, makeVector({0, 0, 0}));
  EXPECT_LE(s.norm2(), 0.5 * (1 + 4 * 2.3e-16));
  EXPECT_LE(s[0], 0.2 + kOnBoundary);
  EXPECT_GE(s[1], -0.1 - kOnBoundary);
  EXPECT_GE(s[0] + s[1] + s[2], -0.3 - kOnBoundary);
}

// Random problems (seed printed below): indefinite models, a box around a feasible xk, up to
// three linear rows through or near xk, radii from small to large. Every call ends, and the
// step it returns is finite, stays in the ball and satisfies every constraint within tolLC.
TEST(ConstrainedStepTest, RandomProblemsGiveFeasibleStepsInsideTheBall) {
  constexpr unsigned kSeed = 20261222;
  std::mt19937 generator(kSeed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  for (int trial = 0; trial < 400; trial++) {
    const int n = 2 + trial % 4;
    const int m = trial % 4;
    std::vector<double> lower(n), upper(n);
    for (int i = 0; i < n; i++) {
      lower[i] = trial % 3 == 0 ? -INF : -0.05 - 0.5 * (uniform(generator) + 1);
      upper[i] = trial % 5 == 0 ? INF : 0.05 + 0.5 * (uniform(generator) + 1);
    }
    Matrix rows(m, n);
    Vector rhs(m);
    for (int j = 0; j < m; j++) {
      for (int i = 0; i < n; i++) rows[j][i] = uniform(generator);
      rhs[j] = -0.1 * (uniform(generator) + 1);  // xk = 0 is feasible
    }
    ConstraintsOnly problem(n, lower, upper, m > 0 ? rows : Matrix(), rhs);
    Matrix H(n, n);
    for (int i = 0; i < n; i++)
      for (int k = 0; k <= i; k++) H[i][k] = H[k][i] = 3 * uniform(generator);
    Vector G(n);
    for (int i = 0; i < n; i++) G[i] = 5 * uniform(generator);
    Vector xk(n);
    xk.fillZero();
    const double delta = std::pow(10.0, 2 * uniform(generator));
    // Two calls, the second warm-started from the active set the first one left.
    for (int call = 0; call < 2; call++) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", call " + std::to_string(call));
      const Vector s = step(problem, H, G, delta, xk);
      ASSERT_EQ(s.size(), n);
      for (int i = 0; i < n; i++) ASSERT_TRUE(std::isfinite(s[i]));
      EXPECT_LE(s.norm2(), delta * (1 + 1e-10));
      double worst = 0;
      const bool ok = problem.isFeasible(xk + s, &worst);
      EXPECT_TRUE(ok) << "n=" << n << " m=" << m << " delta=" << delta << " worst=" << worst
                      << " tolLC=" << problem.tolLC << " |s|=" << s.norm2() << " active=" << [&] {
                           std::string a;
                           for (int k = 0; k < problem.lambda.size(); k++)
                             if (problem.lambda[k] != 0) a += std::to_string(k) + " ";
                           return a;
                         }();
    }
  }
}

// What the non-linear branch hands to the penalty step and reads back.
struct NonLinearCall {
  int calls = 0;
  double radius = 0;
  std::vector<double> lambdaIn;
  std::vector<double> xBase;
  int columnsOfZ = -1;
};
NonLinearCall lastNonLinearCall;

Vector recordingNonLinearStep(ObjectiveFunction*, double delta, Vector lambdaNL, Matrix Z,
                              Vector xBase, Matrix, Vector G, Vector, double, InnerOptimizer) {
  lastNonLinearCall.calls++;
  lastNonLinearCall.radius = delta;
  lastNonLinearCall.lambdaIn = entriesOf(lambdaNL);
  lastNonLinearCall.xBase = entriesOf(xBase);
  lastNonLinearCall.columnsOfZ = Z.lineCount() == 0 ? -1 : Z.columnCount();
  lambdaNL[0] = 0.75;
  lambdaNL[1] = 123;  // the trust-region entry: never kept
  Vector y(G.size());
  y.fillZero();
  return y;
}

class OneNonLinear : public ConstraintsOnly {
 public:
  OneNonLinear() : ConstraintsOnly(2, {0.5, -10}, {10, 10}) {
    nNLConstraints = 1;
    isConstrained = 1;
    lambda = Vector(5);
    lambda.fillZero();
  }
  // c(x) = 1 - x0 - x1 >= 0
  double evalNLConstraint(int, const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    return 1 - x[0] - x[1];
  }
};

// With the non-linear constraint active and x0 >= 0.5 active, the penalty step runs on the
// null space (one column), from xBase = xk + s0 on the bound, and starts the multiplier of
// its trust-region constraint at 0 in every call; the non-linear multiplier is kept.
TEST(ConstrainedStepTest, NonLinearBranchStartsTrustRegionMultiplierAtZero) {
  OneNonLinear problem;
  problem.lambda[0] = 1.0;
  problem.lambda[4] = 0.5;
  const Matrix H = makeMatrix({{2, 0}, {0, 2}});
  lastNonLinearCall = NonLinearCall();
  double minEig = 9;
  for (int call = 0; call < 2; call++) {
    constrainedStep(H, makeVector({4, -2}), 1.0, nullptr, 1000, &minEig, makeVector({0, 0}),
                    &problem, 1.0, &runOptimizer, &recordingNonLinearStep);
  }
  EXPECT_GE(lastNonLinearCall.calls, 2);
  ASSERT_EQ(lastNonLinearCall.lambdaIn.size(), 2u);
  EXPECT_EQ(lastNonLinearCall.lambdaIn[1], 0);
  EXPECT_EQ(lastNonLinearCall.lambdaIn[0], 0.75);
  EXPECT_EQ(lastNonLinearCall.columnsOfZ, 1);
  EXPECT_NEAR(lastNonLinearCall.xBase[0], 0.5, kOnBoundary);
  EXPECT_NEAR(lastNonLinearCall.xBase[1], 0, kOnBoundary);
  EXPECT_NEAR(lastNonLinearCall.radius, std::sqrt(1 - 0.25), kOnBoundary);
  EXPECT_EQ(problem.lambda[4], 0.75);
  EXPECT_EQ(minEig, 0);
}

// Whole runs: f = (x0 - 3)^2 + (x1 + 2)^2 under constraints that move its minimiser, solved
// to rhoEnd; the multipliers make the Lagrangian stationary: grad f = sum_k lambda_k grad c_k
// with each constraint written c_k(x) >= 0.
class ShiftedBowl : public ConstraintsOnly {
 public:
  using ConstraintsOnly::ConstraintsOnly;
  double eval(const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    const double f = square(x[0] - 3) + square(x[1] + 2);
    updateCounter(f, x, 0);
    return f;
  }
};

TEST(ConstrainedStepTest, RunsEndAtTheConstrainedMinimiserWithItsMultipliers) {
  struct Case {
    const char* name;
    std::vector<double> lower, upper;
    Matrix rows;
    Vector rhs;
    std::vector<double> solution;
    int multiplierIndex;
    double multiplier;
  };
  const Case cases[] = {
      // x0 <= 1: grad f = (-4, 0) = lambda (-e0).
      {"upper bound", {-INF, -INF}, {1, INF}, Matrix(), Vector(), {1, -2}, 2, 4},
      // x1 >= 0: grad f = (0, 4) = lambda e1.
      {"lower bound", {-INF, 0}, {INF, INF}, Matrix(), Vector(), {3, 0}, 1, 4},
      // x0 + x1 >= 4: projection (4.5, -0.5); grad f = (3, 3) = lambda (1, 1). Read as
      // x0 + x1 <= 4 the answer would be (3, -2), where the constraint is not active.
      {"linear",
       {-INF, -INF},
       {INF, INF},
       makeMatrix({{1, 1}}),
       makeVector({4}),
       {4.5, -0.5},
       4,
       3},
      // x1 fixed at 1 (bl = bu): it leaves the model, f is never sampled off x1 = 1, and the
      // multiplier (6) cannot be measured: both bound entries hold the mark -1e-20 of an
      // active constraint without a multiplier.
      {"fixed variable", {-INF, 1}, {INF, 1}, Matrix(), Vector(), {3, 1}, 1, -1e-20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShiftedBowl problem(2, c.lower, c.upper, c.rows, c.rhs);
    problem.xStart = makeVector({0, c.lower[1] == c.upper[1] ? c.lower[1] : 5});
    ASSERT_EQ(runOptimizer(1.0, 1e-8, 0, &problem), 0);
    EXPECT_NEAR(problem.xBest[0], c.solution[0], kSolved);
    EXPECT_NEAR(problem.xBest[1], c.solution[1], kSolved);
    EXPECT_TRUE(problem.isFeasible(problem.xBest));
    const bool fixed = c.lower[1] == c.upper[1];
    if (fixed) {
      EXPECT_EQ(problem.xBest[1], c.lower[1]) << "the fixed value";
      EXPECT_EQ(problem.lambda[3], -1e-20) << "the upper bound of the fixed variable";
      for (int i = 0; i < problem.data.lineCount(); i++) EXPECT_EQ(problem.data[i][1], 1);
    }
    EXPECT_NEAR(problem.lambda[c.multiplierIndex], c.multiplier, kSolved);
    for (int k = 0; k < problem.lambda.size(); k++) {
      if (k != c.multiplierIndex && !(fixed && k == 3)) {
        EXPECT_EQ(problem.lambda[k], 0) << "entry " << k;
      }
    }
  }
}

// The bowl inside the unit disc, c(x) = 1 - |x|^2 >= 0: the minimiser is the point of the
// circle towards (3, -2), and grad f = lambda grad c there: 2 (x - (3, -2)) = -2 lambda x.
class BowlInDisc : public ShiftedBowl {
 public:
  BowlInDisc() : ShiftedBowl(2, {-INF, -INF}, {INF, INF}) {
    nNLConstraints = 1;
    isConstrained = 1;
    lambda = Vector(5);
    lambda.fillZero();
  }
  double evalNLConstraint(int, const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    constraintCalls++;
    return 1 - x.sumOfSquares();
  }
  int constraintCalls = 0;
};

// A fixed variable (bl = bu) whose start value lies elsewhere: the start is restored to the
// feasible set, and the run ends with the variable at exactly its value.
TEST(ConstrainedStepTest, FixedVariableStartedElsewhereEndsAtItsValue) {
  ShiftedBowl problem(2, {-INF, 1}, {INF, 1});
  problem.xStart = makeVector({0, 5});
  ASSERT_EQ(runOptimizer(1.0, 1e-8, 0, &problem), 0);
  EXPECT_EQ(problem.xBest[1], 1);
  EXPECT_NEAR(problem.xBest[0], 3, kSolved);
}

// The run ends on the circle at the optimum (f - f* measured 0) after 72 evaluations and 72
// constraint calls (with the true constraint inside the solvers: 106 evaluations, 67,417
// calls, and 4e-3 from the minimiser along the circle).
TEST(ConstrainedStepTest, RunWithNonLinearConstraintEndsOnItsBoundary) {
  BowlInDisc problem;
  problem.xStart = makeVector({0, 0});
  ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem), 0);
  const double r = std::sqrt(13.0);
  const double optimum = square(r - 1);
  std::printf("evaluations %d, constraint calls %d, f - f* = %g\n", problem.getNFE(),
              problem.constraintCalls, problem.valueBest - optimum);
  EXPECT_TRUE(problem.isFeasible(problem.xBest));
  EXPECT_NEAR(problem.valueBest, optimum, 1e-4);
  EXPECT_NEAR(problem.xBest.norm2(), 1, 1e-5);
  EXPECT_NEAR(problem.xBest[0], 3 / r, 1e-2);
  EXPECT_NEAR(problem.xBest[1], -2 / r, 1e-2);
  EXPECT_NEAR(problem.lambda[4], r - 1, 1e-2);
}

}  // namespace
}  // namespace TALMIR
