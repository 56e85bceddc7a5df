// The two ends of a run: the first phase (steps from the first n+1 or 2n+1 points, every new
// point joining the set until it holds the full design) and the end (no new points for a
// model that is exact on a well-poised set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "model/modelSize.h"
#include "numeric/utilities.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::startingFrom;

// f = x'Qx/2 - q'x, Q = tridiag(-1, 3, -1), q_i = 2 sin(i) + 0.5 (i from 1).
double tridiagonalQuadratic(const Vector& x) {
  const int n = x.size();
  double f = 0;
  for (int i = 0; i < n; i++) {
    double qx = 3 * x[i];
    if (i > 0) qx -= x[i - 1];
    if (i + 1 < n) qx -= x[i + 1];
    f += 0.5 * x[i] * qx - (2 * std::sin(i + 1.0) + 0.5) * x[i];
  }
  return f;
}

class QuietRuns : public ::testing::Test {
 protected:
  void SetUp() override { setVerbosityLevel(getenv("VERBOSE") ? 0 : 2); }
  void TearDown() override { setVerbosityLevel(0); }
};

// Records the size of every batch and keeps the box of the problem (none without bounds).
class BatchingBoxObjective : public CountingObjective {
 public:
  BatchingBoxObjective(int n, Function f) : CountingObjective(n, std::move(f)) {}
  void setBox(double lower, double upper) {
    const int n = xStart.size();
    bl = Vector(n);
    bu = Vector(n);
    bl.fill(lower);
    bu.fill(upper);
    initTolLC();
  }
  void evalBatch(const Vector* points, int k, double* values, int* errorFlags) override {
    batchSizes.push_back(k);
    for (int i = 0; i < k; i++) values[i] = eval(points[i], &errorFlags[i]);
  }
  bool inBox(const Vector& x) const {
    for (int i = 0; i < x.size() && bl.size() == x.size(); i++)
      if (!(x[i] >= bl[i] && x[i] <= bu[i])) return false;
    return true;
  }
  std::vector<int> batchSizes;
};

// The first phase: n+1 (or 2n+1) evaluations, the sites in one batch, and then steps: within
// its first 3 (n+1) evaluations, far fewer than the (n+1)(n+2)/2 = 66 points of the full
// design at n = 10, the run is well below the best site; with a box through the start point
// every point of the run stays in it (the sites too, on the side of x0 where there is room).
TEST_F(QuietRuns, StepsComeBeforeTheFullDesignAndStayInTheBox) {
  const int n = 10;
  struct Case {
    InitialPoints design;
    bool boxed;
  };
  for (const Case c : {Case{InitialPoints::simplex, false}, Case{InitialPoints::twoSided, false},
                       Case{InitialPoints::simplex, true}, Case{InitialPoints::twoSided, true}}) {
    BatchingBoxObjective objective(n, tridiagonalQuadratic);
    objective.xStart.fill(0.5);
    // x0 on the upper bound of every variable: the sites must go down.
    if (c.boxed) objective.setBox(-2, 0.5);
    const int first = c.design == InitialPoints::simplex ? n + 1 : 2 * n + 1;
    const double f0 = tridiagonalQuadratic(objective.xStart);
    const int budget = 3 * (n + 1);
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &objective, nullptr, nullptr, startingFrom(c.design)), 0);
    ASSERT_GE(objective.batchSizes.size(), 1u);
    EXPECT_EQ(objective.batchSizes[0], first - 1) << "the sites in one batch";
    ASSERT_GE(objective.evaluations, budget);
    double best = f0;
    for (int k = 0; k < objective.evaluations; k++) {
      const Vector& x = objective.evaluatedPoints[k];
      EXPECT_TRUE(objective.inBox(x));
      if (k < budget) best = minOf(best, tridiagonalQuadratic(x));
    }
    // The best of the sites is f0 - about rho |g| at best; steps of growing radius go further.
    double bestSite = f0;
    for (int i = 0; i < first; i++)
      bestSite = minOf(bestSite, tridiagonalQuadratic(objective.evaluatedPoints[i]));
    EXPECT_LT(best, bestSite - 0.5 * (f0 - bestSite)) << static_cast<int>(c.design);
  }
}

// The end: once the set is full and the model exact (a quadratic), a reduction of rho asks for
// no new set. From rhoEnd 1e-3 to 1e-8, five more reductions, the full design resamples about
// N points at each; with a first phase the runs spend a handful of evaluations per reduction.
// And rhoEnd's precision holds: the answer is within 10 rhoEnd of the minimiser.
TEST_F(QuietRuns, AnExactModelNeedsNoNewPointsWhenRhoShrinks) {
  const int n = 6;
  const int N = (n + 1) * (n + 2) / 2;
  for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
    int evaluations[2] = {0, 0};
    const double rhoEnds[2] = {1e-3, 1e-8};
    for (int r = 0; r < 2; r++) {
      CountingObjective objective(n, tridiagonalQuadratic);
      objective.xStart.fill(0.5);
      ASSERT_EQ(
          runOptimizer(0.1, rhoEnds[r], 0, &objective, nullptr, nullptr, startingFrom(design)), 0);
      evaluations[r] = objective.evaluations;
      // The minimiser solves Q x = q; its residual bounds the distance (Q >= I).
      double residual = 0;
      for (int i = 0; i < n; i++) {
        double qx = 3 * objective.xBest[i];
        if (i > 0) qx -= objective.xBest[i - 1];
        if (i + 1 < n) qx -= objective.xBest[i + 1];
        residual = maxOf(residual, absValue(qx - (2 * std::sin(i + 1.0) + 0.5)));
      }
      EXPECT_LE(residual, 10 * rhoEnds[r]) << static_cast<int>(design);
    }
    std::printf("design %d: %d evaluations to rhoEnd 1e-3, %d to 1e-8 (N = %d)\n",
                static_cast<int>(design), evaluations[0], evaluations[1], N);
    EXPECT_LT(evaluations[1] - evaluations[0], N) << static_cast<int>(design);
  }
}

// A problem with a non-linear constraint: the first phase builds the model of the constraint
// on its set and basis the way it builds q. Minimise sum (x_i - 2)^2 subject to
// 3 - sum x_i^2 >= 0: the answer is (1, 1, 1), on the constraint.
class BallConstrained : public CountingObjective {
 public:
  BallConstrained()
      : CountingObjective(3, [](const Vector& x) {
          double f = 0;
          for (int i = 0; i < x.size(); i++) f += square(x[i] - 2);
          return f;
        }) {
    nNLConstraints = 1;
    initTolLC();
  }
  double evalNLConstraint(int, const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    return 3 - x.sumOfSquares();
  }
};

TEST_F(QuietRuns, ConstraintModelsGrowWithTheSet) {
  for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
    BallConstrained objective;
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &objective, nullptr, nullptr, startingFrom(design)), 0);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(objective.xBest[i], 1.0, 1e-4) << static_cast<int>(design);
    EXPECT_GE(3 - objective.xBest.sumOfSquares(), -1e-6);
  }
}

// Resume: a run handed the record of an earlier run with the same settings makes that run
// again from the record, the first phase included, without a call.
TEST_F(QuietRuns, ARunFromTheRecordOfTheSameRunCallsNothing) {
  for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
    CountingObjective first(6, tridiagonalQuadratic);
    first.xStart.fill(0.5);
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &first, nullptr, nullptr, startingFrom(design)), 0);
    CountingObjective again(6, tridiagonalQuadratic);
    again.xStart.fill(0.5);
    again.data = Matrix(first.data.lineCount(), first.data.columnCount());
    again.data.copyFrom(first.data);
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &again, nullptr, nullptr, startingFrom(design)), 0);
    EXPECT_EQ(again.evaluations, 0) << static_cast<int>(design);
    EXPECT_EQ(again.valueBest, first.valueBest);
    for (int i = 0; i < 6; i++) EXPECT_EQ(again.xBest[i], first.xBest[i]);
  }
}

// A record holding the start point x0 with its value, as runOptimizer hands it to the model.
Matrix recordOfStart(CountingObjective& objective) {
  const int n = objective.xStart.size();
  int flag = 0;
  const double f0 = objective.eval(objective.xStart, &flag);
  objective.saveValue(objective.xStart, f0, flag);
  (void)n;
  return objective.data;
}

TEST_F(QuietRuns, GrowingSetBecomesTheFullInterpolantWithEveryPoint) {
  for (int n : {2, 5, 9}) {
    for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
      CountingObjective objective(n, tridiagonalQuadratic);
      objective.xStart.fill(0.5);
      InterPolynomial model(2, 0.1, recordOfStart(objective), &objective, design);
      ASSERT_TRUE(model.hasBasis());
      const int N = (n + 1) * (n + 2) / 2;
      ASSERT_EQ(model.pointCount, design == InitialPoints::simplex ? n + 1 : 2 * n + 1);
      ASSERT_EQ(model.fullCount, N);
      std::vector<Vector> added;
      for (int j = 0; j < model.pointCount; j++) added.push_back(model.points[j].clone());
      int step = 0;
      unsigned state = 12345;
      while (model.isGrowing()) {
        // Points near the best one, drawn in the cube of half-width 0.1: a poised set.
        Vector x(n);
        for (int i = 0; i < n; i++) {
          state = state * 1103515245u + 12345u;
          x[i] = 0.2 * ((state >> 8) / 16777216.0) - 0.1;
        }
        step++;
        const double f = tridiagonalQuadratic(x + model.basePoint);
        const int before = model.pointCount;
        const int t = model.addPoint(x, f, nullptr, 0, 0.1);
        ASSERT_EQ(t, before) << "a point within reach joins the set";
        added.push_back(x.clone());
        ASSERT_LE(step, 10 * N);
      }
      ASSERT_EQ(model.pointCount, N);
      // No point lost: every point added is in the set, and the basis is cardinal on it.
      for (int j = 0; j < N; j++) {
        EXPECT_LT(model.points[j].distance2(added[j]), 1e-15);
        for (int i = 0; i < N; i++)
          EXPECT_NEAR(model.lagrange[i](model.points[j]), i == j ? 1.0 : 0.0, 1e-8);
      }
      // The full interpolant of a quadratic is the quadratic itself.
      for (int trial = 0; trial < 5; trial++) {
        Vector x(n);
        for (int i = 0; i < n; i++) x[i] = 0.2 * std::cos(3.1 * trial + i);
        EXPECT_NEAR(model(x), tridiagonalQuadratic(x + model.basePoint), 1e-9);
      }
    }
  }
}

// Beyond the full designs it grows to, the set stops at growingSetCapacity(n) points: each
// new point then takes the place of one, the basis stays cardinal on the set and q keeps
// interpolating f at every point (the least change, which keeps what it learnt); q's error on
// the quadratic f, measured off the set, does not grow as the points turn over.
TEST_F(QuietRuns, GrowingSetAtItsCapacityExchangesPointsAndKeepsTheInterpolation) {
  const int n = 22;
  CountingObjective objective(n, tridiagonalQuadratic);
  objective.xStart.fill(0.5);
  InterPolynomial model(2, 0.1, recordOfStart(objective), &objective, InitialPoints::twoSided);
  ASSERT_TRUE(model.hasBasis());
  const int capacity = growingSetCapacity(n);
  ASSERT_LT(capacity, model.fullCount);
  ASSERT_EQ(model.growthCapacity, capacity);
  unsigned state = 4242;  // the points: a fixed sequence in the cube of half-width 0.1
  auto offSetError = [&]() {
    double worst = 0;
    for (int trial = 0; trial < 5; trial++) {
      Vector x(n);
      for (int i = 0; i < n; i++) x[i] = 0.05 * std::cos(1.7 * trial + i);
      worst = maxOf(worst, absValue(model(x) - tridiagonalQuadratic(x + model.basePoint)));
    }
    return worst;
  };
  double errorAtCapacity = -1;
  for (int step = 0; step < 3 * capacity; step++) {
    Vector x(n);
    for (int i = 0; i < n; i++) {
      state = state * 1103515245u + 12345u;
      x[i] = 0.2 * ((state >> 8) / 16777216.0) - 0.1;
    }
    ASSERT_GE(model.addPoint(x, tridiagonalQuadratic(x + model.basePoint), nullptr, 0, 0.1), 0)
        << "step " << step;
    ASSERT_LE(model.pointCount, capacity);
    ASSERT_TRUE(model.isGrowing());
    if (model.pointCount == capacity && errorAtCapacity < 0) errorAtCapacity = offSetError();
  }
  ASSERT_EQ(model.pointCount, capacity);
  // Cardinal on the set, interpolating at every point (to the rounding of the exchanges).
  constexpr double kCardinal = 1e-8;
  for (int j = 0; j < capacity; j++) {
    for (int i = 0; i < capacity; i++)
      EXPECT_NEAR(model.lagrange[i](model.points[j]), i == j ? 1.0 : 0.0, kCardinal);
    const double f = tridiagonalQuadratic(model.points[j] + model.basePoint);
    EXPECT_NEAR(model(model.points[j]), f, kCardinal * maxOf(1.0, absValue(f)));
  }
  EXPECT_LE(offSetError(), errorAtCapacity) << "the exchanges lost what the model had learnt";
}

// The run moves away from the start: far points leave for the new ones (exchanges, not
// additions) and the origin of the system follows; q must still interpolate f at every point.
TEST_F(QuietRuns, ExchangesOfFarPointsKeepTheInterpolation) {
  for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
    const int n = 8;
    CountingObjective objective(n, tridiagonalQuadratic);
    objective.xStart.fill(0.5);
    InterPolynomial model(2, 0.1, recordOfStart(objective), &objective, design);
    ASSERT_TRUE(model.hasBasis());
    unsigned state = 777;
    int best = 0;
    int exchanges = 0, refused = 0;
    for (int step = 0; step < 60 && model.isGrowing(); step++) {
      // x_k walks along the diagonal, 0.15 a step; each new point lies near it.
      Vector x(n);
      for (int i = 0; i < n; i++) {
        state = state * 1103515245u + 12345u;
        x[i] = 0.15 * step + 0.2 * ((state >> 8) / 16777216.0) - 0.1;
      }
      const double f = tridiagonalQuadratic(x + model.basePoint);
      const int t = model.addPoint(x, f, nullptr, best, 0.1);
      // A point the set cannot take leaves it as it was.
      if (t < 0) {
        refused++;
        continue;
      }
      if (t < model.pointCount - 1) exchanges++;
      best = t;
      // Relative to the values: the model's coordinates stay those of the start, 100 rho away
      // at the end, whose coefficients carry the rounding of values of the order of 100.
      double worst = 0;
      for (int j = 0; j < model.pointCount; j++) {
        const double fj = tridiagonalQuadratic(model.points[j] + model.basePoint);
        worst = maxOf(worst, absValue(model(model.points[j]) - fj) / maxOf(1.0, absValue(fj)));
      }
      ASSERT_LT(worst, 1e-8) << "step " << step << " design " << static_cast<int>(design) << " m "
                             << model.pointCount << " worst " << worst;
    }
    EXPECT_GT(exchanges, 10);
    EXPECT_LT(refused, 5);
  }
}

// f = (x - c)'Q(x - c), Q = tridiag(-1, 4, -1), c_i = 2 (i from 0 even) or 0.5: in the box
// [-1, 1]^n the bounds x_i <= 1 of the even i hold the minimiser.
double boundedQuadratic(const Vector& x) {
  const int n = x.size();
  double f = 0;
  for (int i = 0; i < n; i++) {
    const double yi = x[i] - (i % 2 == 0 ? 2 : 0.5);
    double qy = 4 * yi;
    if (i > 0) qy -= x[i - 1] - ((i - 1) % 2 == 0 ? 2 : 0.5);
    if (i + 1 < n) qy -= x[i + 1] - ((i + 1) % 2 == 0 ? 2 : 0.5);
    f += yi * qy;
  }
  return f;
}

// A run ends soon after its model shows it is done: on the bounded quadratic of 20
// variables from 2n+1 points the run stops within 20 n evaluations in all (it took 600, its
// steps a millionth of rho long joining the set at every rho until the model predicted
// decreases of 1e6; 360 now). The answer is a minimiser: the
// gradient of f vanishes along the free variables and points out of the box on the bounds.
TEST_F(QuietRuns, ARunEndsSoonAfterItsModelIsDone) {
  const int n = 20;
  BatchingBoxObjective objective(n, boundedQuadratic);
  objective.xStart.fillZero();
  objective.setBox(-1, 1);
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &objective, nullptr, nullptr,
                         startingFrom(InitialPoints::twoSided)),
            0);
  EXPECT_LE(objective.evaluations, 20 * n);
  const Vector& x = objective.xBest;
  for (int i = 0; i < n; i++) {
    // df/dx_i = 2 (Q (x - c))_i.
    const double h = 1e-6;
    Vector up = x.clone(), down = x.clone();
    up[i] += h;
    down[i] -= h;
    const double gi = (boundedQuadratic(up) - boundedQuadratic(down)) / (2 * h);
    if (x[i] >= 1 - 1e-9) {
      EXPECT_LE(gi, 1e-4) << "x_" << i << " on its upper bound";
    } else {
      EXPECT_NEAR(gi, 0, 1e-4) << "x_" << i << " = " << x[i];
    }
  }
}

// A rho that ends with its model shown right keeps its set at the next rho: on the bounded
// quadratic of 10 and 20 variables from 2n+1 points (a set that can hold the full design),
// the run stops within 10 n evaluations (85 and 157). Pruned to 10 rho around x_k at every
// reduction, the set was sampled anew to the same quadratic at each rho: 129 and 284.
TEST_F(QuietRuns, ASetShownRightIsKeptWhenRhoShrinks) {
  for (int n : {10, 20}) {
    BatchingBoxObjective objective(n, boundedQuadratic);
    objective.xStart.fillZero();
    objective.setBox(-1, 1);
    ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &objective, nullptr, nullptr,
                           startingFrom(InitialPoints::twoSided)),
              0);
    std::printf("n = %d: %d evaluations\n", n, objective.evaluations);
    EXPECT_LE(objective.evaluations, 10 * n) << "n = " << n;
  }
}

// The end of a run with a first phase says how often its system was built anew (the O(K^3)
// work of the phase), once, after the closing progress line; a run from the full design,
// which has no such system, says nothing of it.
TEST(FirstPhaseSummary, ARunSaysHowOftenItsSystemWasBuiltAnew) {
  setVerbosityLevel(0);
  for (InitialPoints design : {InitialPoints::full, InitialPoints::simplex}) {
    CountingObjective objective(6, tridiagonalQuadratic);
    objective.xStart.fill(0.5);
    testing_support::clearConsole();
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 0, &objective, nullptr, nullptr, startingFrom(design)), 0);
    const std::string& text = testing_support::consoleText();
    const std::string line = "First phase: its system built anew ";
    const size_t at = text.find(line);
    if (design == InitialPoints::full) {
      EXPECT_EQ(at, std::string::npos);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said once";
    EXPECT_LT(text.rfind("NF="), at) << "after the closing progress line";
    char* end = nullptr;
    const long count = std::strtol(text.c_str() + at + line.size(), &end, 10);
    // The set grows from 7 points to the 28 of the full design, its factored system updated
    // point by point and built anew only after a measured loss of accuracy: on this
    // well-scaled quadratic once at most (the explicit inverse kept before was built anew 9
    // times on the way, after each growth by a quarter and each move of its origin).
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 1);
    EXPECT_EQ(std::string(end, 8), " times.\n");
  }
  setVerbosityLevel(0);
}

}  // namespace
}  // namespace TALMIR
