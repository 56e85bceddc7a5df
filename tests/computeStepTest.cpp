#include <initializer_list>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/computeStep.h"
#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::makeVector;

// The model of a quadratic is the quadratic itself up to the rounding of the Lagrange basis,
// and an interior Newton step is solved exactly up to the rounding of a Cholesky factor.
constexpr double kExactModel = 1e-8;

// f(x) = sum_i (i + 1) (x_i - c_i)^2: a convex quadratic with its minimiser planted at c.
class PlantedQuadratic : public ObjectiveFunction {
 public:
  explicit PlantedQuadratic(const Vector& c, const Vector& start) : c_(c) {
    xStart = start.clone();
  }
  double eval(const Vector& x, int* errorFlag) override {
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += (i + 1) * square(x[i] - c_[i]);
    *errorFlag = 0;
    updateCounter(f, x, 0);
    return f;
  }

 private:
  Vector c_;
};

class ComputeStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearConsole();
    setStandstillMemory(0, Vector());
  }
};

TEST_F(ComputeStepTest, UnconstrainedStepIsTakenFromTheBestPointOfTheModel) {
  const Vector c = makeVector({0.7, -0.4, 0.2});
  PlantedQuadratic objective(c, makeVector({0, 0, 0}));
  double rho = 1.0;
  settleStartPoint(&objective, &rho);
  InterPolynomial model(2, rho, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  // Move the origin away from the best point, so that x_k = points[k] is not zero and a
  // gradient taken anywhere but at x_k gives a different step.
  model.translate(makeVector({0.5, 0.25, -0.125}));
  const int k = model.bestIndex;
  const Vector xk = model.points[k];
  ASSERT_GT(xk.norm2(), 0.1);

  // A large radius: the Newton step lands on the minimiser.
  int info = -1;
  double minEig = -1;
  Vector s = computeStep(model, k, 10.0, &info, 1000, &minEig, model.basePoint, &objective, 1.0);
  ASSERT_EQ(s.size(), 3);
  Vector reached = xk + s + model.basePoint;
  EXPECT_LT(reached.distance2(c), kExactModel);
  EXPECT_EQ(info, 1);
  // Interior step: minEig estimates the least eigenvalue 2 of the Hessian diag(2, 4, 6) from
  // below, within 1 %.
  EXPECT_LE(minEig, 2.0 * (1 + kExactModel));
  EXPECT_GE(minEig, 2.0 * 0.99);

  // A small radius: the step ends on the boundary of the trust region, with minEig 0.
  s = computeStep(model, k, 0.1, &info, 1000, &minEig, model.basePoint, &objective, 1.0);
  EXPECT_NEAR(s.norm2(), 0.1, 0.1 * kExactModel);
  EXPECT_EQ(minEig, 0.0);
  EXPECT_EQ(objective.lambda.size(), 0);
}

TEST_F(ComputeStepTest, UnconstrainedRunNeverSizesLambdaNorPrintsStandstill) {
  PlantedQuadratic objective(makeVector({1, 2}), makeVector({0, 0}));
  ASSERT_EQ(runOptimizer(1.0, 1e-4, 0, &objective), 0);
  EXPECT_EQ(objective.lambda.size(), 0);
  EXPECT_EQ(consoleText().find("standstill="), std::string::npos);
}

// A problem with bounds far from the minimiser: constrained for the system, although no
// bound is ever met.
class BoundedQuadratic : public PlantedQuadratic {
 public:
  BoundedQuadratic(const Vector& c, const Vector& start) : PlantedQuadratic(c, start) {
    setDefaultBounds();
    for (int i = 0; i < start.size(); i++) bl[i] = -100;
    initTolLC();
  }
};

// Bounds that are never met: the constrained step takes the unconstrained step, the run
// solves the problem, and every multiplier stays 0.
TEST_F(ComputeStepTest, ConstrainedRunWithInactiveBoundsSolvesWithZeroMultipliers) {
  BoundedQuadratic objective(makeVector({1, 2}), makeVector({0, 0}));
  ASSERT_EQ(objective.isConstrained, 1);
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &objective), 0);
  EXPECT_NEAR(objective.xBest[0], 1, 1e-5);
  EXPECT_NEAR(objective.xBest[1], 2, 1e-5);
  ASSERT_EQ(objective.lambda.size(), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(objective.lambda[i], 0.0) << "entry " << i;
}

TEST_F(ComputeStepTest, InitLambdaSizesMultipliersOfConstrainedObjectiveOnly) {
  // n = 3, m = 2 linear constraints and one non-linear constraint: 2n + m + 1 = 9 entries.
  BoundedQuadratic constrained(makeVector({1, 2, 3}), makeVector({0, 0, 0}));
  constrained.A = Matrix(2, 3);
  constrained.A.zero();
  constrained.b = makeVector({-5, -5});
  constrained.nNLConstraints = 1;
  constrained.lambda = makeVector({7, 7});
  setStandstillMemory(5, makeVector({1, 1, 1}));

  initLambda(&constrained);
  ASSERT_EQ(constrained.lambda.size(), 9);
  for (int i = 0; i < 9; i++) EXPECT_EQ(constrained.lambda[i], 0.0) << "entry " << i;
  EXPECT_EQ(standstillPoint().size(), 0);
  EXPECT_EQ(standstillCounter(), 5);

  PlantedQuadratic unconstrained(makeVector({1, 2, 3}), makeVector({0, 0, 0}));
  unconstrained.lambda = makeVector({7, 7});
  setStandstillMemory(standstillCounter(), makeVector({1, 1, 1}));
  initLambda(&unconstrained);
  EXPECT_EQ(unconstrained.lambda.size(), 2);
  EXPECT_EQ(unconstrained.lambda[0], 7.0);
  EXPECT_EQ(standstillPoint().size(), 3);
}

// A constrained objective of n variables whose multipliers are set by hand.
class MultiplierHolder : public ObjectiveFunction {
 public:
  MultiplierHolder(int n, int positiveMultipliers) {
    xStart = Vector(n);
    isConstrained = 1;
    lambda = Vector(2 * n + 1);
    for (int i = 0; i < positiveMultipliers; i++) lambda[i] = 0.5 + i;
    // A negative multiplier (a constraint about to be dropped) counts as not positive.
    lambda[2 * n] = -1;
  }
  double eval(const Vector&, int* errorFlag) override {
    *errorFlag = 0;
    return 0;
  }
};

TEST_F(ComputeStepTest, MoveLargerThanRhoEndResetsCounterSilently) {
  // reset = max(n - positive multipliers, floor(0.75 n + 1)).
  struct Case {
    int n;
    int positiveMultipliers;
    int reset;
  } cases[] = {
      {4, 0, 4},   // max(4, 4)
      {10, 2, 8},  // max(8, 8)
      {2, 2, 2},   // max(0, 2)
      {3, 4, 3},   // more positive multipliers than variables: max(-1, 3)
      {10, 1, 9},  // the free variables win: max(9, 8)
  };
  const double rhoEnd = 1e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", positive multipliers " +
                 std::to_string(c.positiveMultipliers));
    MultiplierHolder objective(c.n, c.positiveMultipliers);
    Vector base(c.n);
    base.fill(1.0);
    Vector xk(c.n);
    setStandstillMemory(-7, base.clone());
    xk[0] = 2 * rhoEnd;
    clearConsole();
    EXPECT_EQ(checkStandstill(xk, base, rhoEnd, &objective), StandstillAnswer::continueRun);
    EXPECT_EQ(standstillCounter(), c.reset);
    EXPECT_EQ(consoleText(), "");
    // The new best point is remembered in the objective's coordinates (base + xk).
    ASSERT_EQ(standstillPoint().size(), c.n);
    EXPECT_EQ(standstillPoint()[0], 1.0 + 2 * rhoEnd);
    EXPECT_FALSE(standstillPoint().sharesStorageWith(xk));
    EXPECT_FALSE(standstillPoint().sharesStorageWith(base));
  }
}

TEST_F(ComputeStepTest, StandstillWithPositiveMultiplierCountsDownAndPrints) {
  MultiplierHolder objective(4, 1);
  Vector base(4);
  Vector xk(4);
  const double rhoEnd = 1e-3;

  // First check of a run, in a freshly loaded module: no previous point, the counter drops
  // from 0.
  EXPECT_EQ(checkStandstill(xk, base, rhoEnd, &objective), StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), -1);
  EXPECT_EQ(consoleText(), "standstill=-1\n");

  // A move of exactly rhoEnd is not a move.
  xk[1] = rhoEnd;
  EXPECT_EQ(checkStandstill(xk, base, rhoEnd, &objective), StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), -2);
  EXPECT_EQ(consoleText(), "standstill=-1\nstandstill=-2\n");

  // However long the standstill lasts, the check lets the run go on.
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(checkStandstill(xk, base, rhoEnd, &objective), StandstillAnswer::continueRun);
  }
  EXPECT_EQ(standstillCounter(), -22);
}

TEST_F(ComputeStepTest, StandstillWithoutPositiveMultiplierResetsSilently) {
  MultiplierHolder objective(4, 0);
  Vector base(4);
  Vector xk(4);
  setStandstillMemory(-3, standstillPoint());
  EXPECT_EQ(checkStandstill(xk, base, 1e-3, &objective), StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), 4);
  EXPECT_EQ(checkStandstill(xk, base, 1e-3, &objective), StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), 4);
  EXPECT_EQ(consoleText(), "");

  // An empty multiplier vector counts as no positive multiplier.
  objective.lambda = Vector();
  setStandstillMemory(-3, standstillPoint());
  EXPECT_EQ(checkStandstill(xk, base, 1e-3, &objective), StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), 4);
  EXPECT_EQ(consoleText(), "");
}

// The rule that ends a run: the first check of a run starts the count at the reset value
// (whatever an earlier run left), each check with the point within rhoEnd and a positive
// multiplier counts down, and the run stops at 0, but only once rho has come within
// kStandstillRhoFactor rhoEnd: at a larger rho the point waits for the model (stopping there
// lost 9 of 19 Hock-Schittkowski problems with non-linear constraints).
TEST_F(ComputeStepTest, StandstillStopsWhenTheCountReachesZeroNearRhoEnd) {
  MultiplierHolder objective(4, 1);  // reset = max(3, 4) = 4
  Vector base(4);
  Vector xk(4);
  const double rhoEnd = 1e-3;
  struct Case {
    const char* name;
    double rho;
    bool stops;
  } cases[] = {{"rho at rhoEnd", rhoEnd, true},
               {"rho at the factor", kStandstillRhoFactor * rhoEnd, true},
               {"rho above it", 2 * kStandstillRhoFactor * rhoEnd, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setStandstillMemory(-40, Vector());
    std::vector<StandstillAnswer> answers;
    for (int i = 0; i < 6; i++)
      answers.push_back(
          checkStandstill(xk, base, rhoEnd, &objective, StandstillRule::stopAtZero, c.rho));
    // Checks 1 to 4 count 3, 2, 1, 0: the fourth is the stop.
    for (int i = 0; i < 3; i++) EXPECT_EQ(answers[i], StandstillAnswer::continueRun) << i;
    for (int i = 3; i < 6; i++)
      EXPECT_EQ(answers[i], c.stops ? StandstillAnswer::stopRun : StandstillAnswer::continueRun)
          << i;
  }
  // A move resets the count: four more checks before the stop.
  setStandstillMemory(-40, Vector());
  for (int i = 0; i < 3; i++)
    checkStandstill(xk, base, rhoEnd, &objective, StandstillRule::stopAtZero, rhoEnd);
  Vector moved = xk.clone();
  moved[0] = 2 * rhoEnd;
  EXPECT_EQ(checkStandstill(moved, base, rhoEnd, &objective, StandstillRule::stopAtZero, rhoEnd),
            StandstillAnswer::continueRun);
  EXPECT_EQ(standstillCounter(), 4);
  // Without a positive multiplier the count never runs down.
  MultiplierHolder free(4, 0);
  setStandstillMemory(-40, Vector());
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(checkStandstill(xk, base, rhoEnd, &free, StandstillRule::stopAtZero, rhoEnd),
              StandstillAnswer::continueRun);
}

}  // namespace
}  // namespace TALMIR
