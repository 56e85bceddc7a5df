// The radius update and the rho schedule of the main loop, on their own: each band of the
// ratio, the floor at rho, and the three regimes of the rho reduction with its floor.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/trustRegionSchedule.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

struct RadiusCase {
  std::string label;
  double delta, normD, rho, ratio;
  double expected;
};

TEST(TrustRegionScheduleTest, RadiusFollowsTheRatioAndNeverFallsBelowRho) {
  const std::vector<RadiusCase> cases = {
      // A failed step (ratio <= 0.1, a negative one too): half the step's length.
      {"failed", 1.0, 0.8, 0.1, 0.1, 0.4},
      {"increase of f", 1.0, 0.8, 0.1, -3, 0.4},
      // A fair step: half the radius, but not below the step's length.
      {"fair, long step", 1.0, 0.8, 0.1, 0.5, 0.8},
      {"fair, short step", 1.0, 0.2, 0.1, 0.5, 0.5},
      // A good step: rho + |d|, 1.25 |d| or delta, whichever is largest.
      {"good, step at the radius", 1.0, 1.0, 0.1, 0.7, 1.25},
      {"good, short step", 1.0, 0.3, 0.1, 0.9, 1.0},
      {"good, rho dominates", 0.2, 0.2, 0.15, 1.0, 0.35},
      // Below 1.5 rho the radius becomes rho.
      {"snapped to rho", 1.0, 0.25, 0.4, 0.05, 0.4},
      {"just above the snap", 1.0, 1.3, 0.4, 0.05, 0.65},
  };
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DOUBLE_EQ(updatedRadius(c.delta, c.normD, c.rho, c.ratio), c.expected);
  }
}

TEST(TrustRegionScheduleTest, RhoShrinksTenfoldThenGeometricallyThenToRhoEnd) {
  constexpr double kRhoEnd = 1e-6;
  // Far from rhoEnd: tenfold.
  EXPECT_DOUBLE_EQ(reducedRho(1.0, kRhoEnd, 0), 0.1);
  EXPECT_DOUBLE_EQ(reducedRho(250 * kRhoEnd, kRhoEnd, 0), 25 * kRhoEnd);
  // Within 250 rhoEnd: the geometric mean.
  EXPECT_DOUBLE_EQ(reducedRho(100 * kRhoEnd, kRhoEnd, 0), 10 * kRhoEnd);
  // Within 16 rhoEnd: rhoEnd itself.
  EXPECT_DOUBLE_EQ(reducedRho(15 * kRhoEnd, kRhoEnd, 0), kRhoEnd);
  // Never below the floor.
  EXPECT_DOUBLE_EQ(reducedRho(1.0, kRhoEnd, 0.3), 0.3);
  // Every reduction from rho > rhoEnd gives rhoEnd <= rho_new < rho, and the sequence reaches
  // rhoEnd in finitely many reductions.
  double rho = 3.7;
  int reductions = 0;
  while (rho > kRhoEnd) {
    const double next = reducedRho(rho, kRhoEnd, 0);
    ASSERT_LT(next, rho);
    ASSERT_GE(next, kRhoEnd);
    rho = next;
    ASSERT_LT(++reductions, 20);
  }
  EXPECT_EQ(rho, kRhoEnd);
  // The radius after a reduction: half the old rho, or the new rho when larger.
  EXPECT_DOUBLE_EQ(radiusAfterRhoReduction(1.0, 0.1), 0.5);
  EXPECT_DOUBLE_EQ(radiusAfterRhoReduction(1.5e-5, 1e-5), 1e-5);
}

// A rhostart above the bound gives first sites x0 +- rho that differ from x0 and a rho^2 that is
// a normal number; 0 and the smallest denormal (which built no basis) are below it everywhere.
TEST(TrustRegionScheduleTest, RhoStartBoundKeepsTheFirstSitesApartFromTheStart) {
  const double denormal = std::numeric_limits<double>::denorm_min();
  for (double size : {0.0, denormal, 3e-5, 1.0, 1e10, 1e300}) {
    SCOPED_TRACE(size);
    const double bound = rhoStartBound(size);
    EXPECT_NE(size + bound, size);
    EXPECT_NE(size - bound, size);
    EXPECT_GE(bound * bound, std::numeric_limits<double>::min());
    EXPECT_LT(denormal, bound);
    // The bound is the run's own rho floor at the start: no wider than needed.
    EXPECT_LE(bound, maxOf(kRhoFloorUlps * std::numeric_limits<double>::epsilon() * size, 1e-150));
  }
}

}  // namespace
}  // namespace TALMIR
