#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/PenaltyFunction.h"
#include "solvers/penaltyStep.h"
#include "support/ConstrainedProblem.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::ConstrainedProblem;
using testing_support::entriesOf;
using testing_support::makeMatrix;
using testing_support::makeVector;

// The inner runs end at rhoEnd ~ 1e-8 on a quadratic (plus smooth penalty terms): their
// optimum is accurate far beyond this.
constexpr double kInnerOptimum = 1e-5;

// What the step handed to one inner run, and what the run left.
struct InnerCall {
  double rhoStart;
  int niter;
  bool hasTarget;
  int verbosity;
  Vector xStart;
  Vector multipliers;
  Vector weights;
  Vector xBest;  // empty when the run returned 1
};

std::vector<InnerCall> innerCalls;
// The next this many inner runs report that they could not build their model (return 1).
int modelFailuresToReport = 0;

// The main loop as the inner optimizer, recording every call. The inner run solves the
// penalty objective with its box (+-1.1 delta), through the constrained step.
int recordingInner(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                   double* target) {
  auto* penalty = dynamic_cast<PenaltyFunction*>(objective);
  EXPECT_NE(penalty, nullptr);
  innerCalls.push_back({rhoStart, niter, target != nullptr, verbosityLevel(),
                        penalty->xStart.clone(), penalty->multipliers.clone(),
                        penalty->penaltyWeights.clone(), Vector()});
  if (modelFailuresToReport > 0) {
    modelFailuresToReport--;
    return 1;
  }
  const int result = runOptimizer(rhoStart, rhoEnd, niter, objective, target);
  innerCalls.back().xBest = penalty->xBest.clone();
  return result;
}

// q(y) = G.y + y.y (H = I, as the step reads it: the quadratic term is not halved) has its
// minimiser at -G / 2 = (0.1, -0.05), well inside the unit trust region.
const Vector kG = makeVector({-0.2, 0.1});
const Matrix kH = makeMatrix({{1, 0}, {0, 1}});
constexpr double kDelta = 1;
// Sampling radius of the outer run: the inner runs start at 0.0707.
constexpr double kRho = 0.1;

Vector runStep(ConstrainedProblem& problem, Vector lambdaNL, double delta = kDelta, Vector G = kG) {
  Vector c(problem.nNLConstraints);
  return penaltyStep(&problem, delta, lambdaNL, Matrix::none, makeVector({0, 0}), kH, G, c, kRho,
                     &recordingInner);
}

// An inactive constraint, x_0 <= 10, and the constraint x_0 <= 0.05, active at the
// constrained minimiser (0.05, -0.05) of q with the multiplier 0.1 (there grad q = (-0.1, 0)
// = 0.1 grad c).
double farConstraint(const Vector& x) { return 10 - x[0]; }
double activeConstraint(const Vector& x) { return 0.05 - x[0]; }
// A curved constraint violated at q's minimiser, x_0 + x_1^2 <= 0.05.
double curvedConstraint(const Vector& x) { return 0.05 - x[0] - x[1] * x[1]; }

class PenaltyStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    innerCalls.clear();
    modelFailuresToReport = 0;
    setVerbosityLevel(0);
    clearConsole();
  }
};

TEST_F(PenaltyStepTest, FeasibleFirstOptimumWithZeroMultipliersEndsWithoutPlus) {
  ConstrainedProblem problem(2, {farConstraint});
  Vector lambdaNL = makeVector({0, 0});
  const Vector y = runStep(problem, lambdaNL);
  EXPECT_EQ(consoleText(), "#\n");
  ASSERT_EQ(innerCalls.size(), 1u);
  EXPECT_EQ(innerCalls[0].niter, 1000);
  EXPECT_FALSE(innerCalls[0].hasTarget);
  EXPECT_EQ(innerCalls[0].verbosity, 2);
  EXPECT_EQ(innerCalls[0].rhoStart, 0.707 * kRho);
  EXPECT_EQ(verbosityLevel(), 0);
  ASSERT_EQ(y.size(), 2);
  EXPECT_NEAR(y[0], 0.1, kInnerOptimum);
  EXPECT_NEAR(y[1], -0.05, kInnerOptimum);
  EXPECT_EQ(lambdaNL[0], 0);
}

// Started at the true multiplier (0.2, halved at entry to 0.1), the first inner optimum is
// the constrained minimiser: feasible, with a multiplier still positive after the update,
// so "+" and then the end. The multiplier-change test cannot end the first pass.
TEST_F(PenaltyStepTest, FeasibleFirstOptimumWithActiveMultiplierPrintsPlusThenEnds) {
  ConstrainedProblem problem(2, {activeConstraint});
  Vector lambdaNL = makeVector({0.2, 0});
  const Vector y = runStep(problem, lambdaNL);
  EXPECT_EQ(consoleText(), "+#\n");
  ASSERT_EQ(innerCalls.size(), 1u);
  EXPECT_EQ(entriesOf(innerCalls[0].multipliers), (std::vector<double>{0.1, 0}));
  EXPECT_NEAR(y[0], 0.05, kInnerOptimum);
  EXPECT_NEAR(y[1], -0.05, kInnerOptimum);
  // Updated in place: lambda <- max(lambda - r c, 0) with c ~ 0.
  EXPECT_NEAR(lambdaNL[0], 0.1, kInnerOptimum);
}

// From zero multipliers the first inner optimum violates x_0 <= 0.05: "-", the multipliers
// are updated from the constraint values there, no weight grows in the first pass, and the
// next inner run starts from the previous optimum. The passes go on until one ends feasible.
TEST_F(PenaltyStepTest, InfeasibleFirstOptimumPrintsMinusAndNextRunStartsThere) {
  ConstrainedProblem problem(2, {curvedConstraint});
  Vector lambdaNL = makeVector({0, 0});
  const Vector y = runStep(problem, lambdaNL);
  EXPECT_TRUE(std::regex_match(consoleText(), std::regex("-+\\+?#\n"))) << consoleText();
  ASSERT_GE(innerCalls.size(), 2u);
  const Vector J1 = innerCalls[0].xBest;
  EXPECT_GT(-curvedConstraint(J1), 1e-3) << "the first optimum is infeasible";
  EXPECT_EQ(entriesOf(innerCalls[1].xStart), entriesOf(J1));
  EXPECT_EQ(entriesOf(innerCalls[1].weights), (std::vector<double>{1, 1}));
  // lambda_0 = max(0 - c_0(J1), 0) = -c_0(J1); the trust region holds, lambda_1 stays 0.
  EXPECT_DOUBLE_EQ(innerCalls[1].multipliers[0], -curvedConstraint(J1));
  EXPECT_EQ(innerCalls[1].multipliers[1], 0);
  // Each pass that ended infeasible printed "-".
  const std::string marks = consoleText();
  EXPECT_EQ(static_cast<size_t>(std::count(marks.begin(), marks.end(), '-')),
            innerCalls.size() - 1);
  EXPECT_GE(curvedConstraint(y), -problem.tolNLC);
  EXPECT_EQ(verbosityLevel(), 0);
}

// q's unconstrained minimiser (2, 0) lies outside the unit ball: the trust-region constraint
// (entry nNL) is violated like any other, and the step ends on the sphere.
TEST_F(PenaltyStepTest, TrustRegionViolationCountsLikeAConstraintViolation) {
  ConstrainedProblem problem(2, {farConstraint});
  Vector lambdaNL = makeVector({0, 0});
  const Vector y = runStep(problem, lambdaNL, kDelta, makeVector({-4, 0}));
  ASSERT_FALSE(consoleText().empty());
  EXPECT_EQ(consoleText()[0], '-');
  EXPECT_GT(innerCalls[0].xBest.norm2(), kDelta) << "the first optimum is outside the ball";
  EXPECT_LE(y.sumOfSquares(), kDelta * kDelta + problem.tolNLC);
  // The step ends at the first pass that ends feasible, not at the constrained minimiser
  // (1, 0): it is a feasible point where the model decreased.
  EXPECT_LT(-4 * y[0] + y.sumOfSquares(), 0);
  EXPECT_EQ(lambdaNL[0], 0);
}

// The trust-region entry of lambdaNL starts every step at 0: a value the caller left there
// changes nothing (halved, 61.5 would pull the inner optimum towards the sphere).
TEST_F(PenaltyStepTest, LeftOverTrustRegionMultiplierIsIgnored) {
  ConstrainedProblem problem(2, {farConstraint});
  Vector clean = makeVector({0, 0});
  const Vector yClean = runStep(problem, clean);
  const std::string cleanMarks = consoleText();
  const Vector cleanStart = innerCalls[0].multipliers;

  SetUp();
  ConstrainedProblem again(2, {farConstraint});
  Vector leftOver = makeVector({0, 123});
  const Vector y = runStep(again, leftOver);
  EXPECT_EQ(innerCalls[0].multipliers[1], 0);
  EXPECT_EQ(entriesOf(innerCalls[0].multipliers), entriesOf(cleanStart));
  EXPECT_EQ(consoleText(), cleanMarks);
  EXPECT_EQ(entriesOf(y), entriesOf(yClean));
}

// c(x) = -1 everywhere: no pass can end feasible. Nine inner runs, then 391 random points,
// then the 401st pass gives up with "O\n" and the zero step. Only the direct evaluations of
// the step (after each inner run and at each random point) happen at verbosity 0.
TEST_F(PenaltyStepTest, NoFeasiblePointEndsAfterNineRunsAndRandomRestartsWithO) {
  const Vector G = makeVector({-0.2, 0.1});
  std::vector<Vector> directPoints;
  ConstrainedProblem problem(2, {[&directPoints](const Vector& x) {
                               if (verbosityLevel() == 0) directPoints.push_back(x.clone());
                               return -1.0;
                             }});
  Vector lambdaNL = makeVector({0, 0});
  const Vector y = runStep(problem, lambdaNL, kDelta, G);
  EXPECT_EQ(consoleText(), std::string(400, '-') + "O\n");
  // The give-up is counted: the main loop ends the run on it ('penalty').
  EXPECT_EQ(problem.penaltyStepGiveUps, 1);
  EXPECT_EQ(innerCalls.size(), 9u);
  EXPECT_EQ(entriesOf(y), (std::vector<double>{0, 0}));
  ASSERT_EQ(directPoints.size(), 9u + 391u);
  // Random points J_i = (xi_i - 0.5) min(delta, |G_i|), xi_i in [0, 1).
  int distinct = 0;
  for (size_t p = 9; p < directPoints.size(); p++) {
    for (int i = 0; i < 2; i++) {
      const double half = 0.5 * minOf(kDelta, absValue(G[i]));
      EXPECT_GE(directPoints[p][i], -half);
      EXPECT_LT(directPoints[p][i], half);
    }
    if (p > 9 && directPoints[p].distanceInf(directPoints[p - 1]) > 0) distinct++;
  }
  EXPECT_EQ(distinct, 390);
  // The multiplier grew in every inner pass and stays at its last update.
  EXPECT_GT(lambdaNL[0], 0);
  EXPECT_EQ(verbosityLevel(), 0);
}

// An inner run that cannot build its model is repeated with a tenfold starting radius, at
// most kPenaltyModelRetries times; then the step gives up with the best point found so far,
// here the zero step (a constraint that always fails leaves nothing better).
TEST_F(PenaltyStepTest, ModelFailuresAreRetriedUpToTheBoundThenTheStepGivesUp) {
  ConstrainedProblem problem(2, {farConstraint});
  problem.constraintFlag = 1;
  modelFailuresToReport = 1 << 30;
  Vector lambdaNL = makeVector({0.4, 0});
  const Vector y = runStep(problem, lambdaNL);
  ASSERT_EQ(innerCalls.size(), 1u + kPenaltyModelRetries);
  for (size_t i = 1; i < innerCalls.size(); i++)
    EXPECT_DOUBLE_EQ(innerCalls[i].rhoStart, 10 * innerCalls[i - 1].rhoStart);
  EXPECT_EQ(consoleText(), "O\n");
  EXPECT_EQ(problem.penaltyStepGiveUps, 1);
  EXPECT_EQ(entriesOf(y), (std::vector<double>{0, 0}));
  EXPECT_EQ(lambdaNL[0], 0.2) << "halved at entry, never updated";
  EXPECT_EQ(verbosityLevel(), 0);
}

// The enlarged starting radius of a retried run stays in force for the later passes.
TEST_F(PenaltyStepTest, RetriedRunKeepsItsEnlargedRadiusForLaterPasses) {
  ConstrainedProblem problem(2, {activeConstraint});
  modelFailuresToReport = 1;
  Vector lambdaNL = makeVector({0, 0});
  const Vector y = runStep(problem, lambdaNL);
  ASSERT_GE(innerCalls.size(), 3u);
  EXPECT_DOUBLE_EQ(innerCalls[1].rhoStart, 10 * innerCalls[0].rhoStart);
  for (size_t i = 2; i < innerCalls.size(); i++)
    EXPECT_EQ(innerCalls[i].rhoStart, innerCalls[1].rhoStart);
  EXPECT_EQ(consoleText().substr(consoleText().size() - 2), "#\n");
  EXPECT_GE(activeConstraint(y), -problem.tolNLC);
}

}  // namespace
}  // namespace TALMIR
