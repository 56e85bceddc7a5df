// The two ends of a run: the first phase (steps from the first n+1 or 2n+1 points, every new
// point joining the set until it holds the full design) and the end (no new points for a
// model that is exact on a well-poised set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;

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

TEST_F(QuietRuns, ExperimentQuadratic) {
  for (InitialPoints design :
       {InitialPoints::full, InitialPoints::simplex, InitialPoints::twoSided}) {
    for (double rhoEnd : {1e-3, 1e-6}) {
      CountingObjective objective(20, tridiagonalQuadratic);
      objective.xStart.fill(0.5);
      objective.initialPoints = design;
      ASSERT_EQ(runOptimizer(0.1, rhoEnd, 0, &objective), 0);
      std::fprintf(stderr, "design %d rhoEnd %g: %d evaluations, f = %.12f\n",
                   static_cast<int>(design), rhoEnd, objective.evaluations, objective.valueBest);
    }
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
      objective.initialPoints = design;
      InterPolynomial model(2, 0.1, recordOfStart(objective), &objective);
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

}  // namespace
}  // namespace TALMIR
