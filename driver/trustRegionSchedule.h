// The two schedules of the main loop, as pure functions: the update of the trust-region
// radius delta after a trial step, and the reduction of the sampling distance rho.
//
// The radius follows the ratio r = (f(x_k) - f(x_k + d)) / (q(x_k) - q(x_k + d)) of the
// actual to the predicted reduction of the step d (|d| capped at delta):
//   r <= kPoorRatio:                 delta := kPoorStepShrink |d|      (the model was wrong)
//   kPoorRatio < r < kGoodRatio:     delta := max(kFairStepShrink delta, |d|)
//   r >= kGoodRatio:                 delta := max(rho + |d|, kGoodStepGrowth |d|, delta)
// and a delta below kRadiusSnap rho becomes rho: the trust region never gets smaller than the
// sampling distance at which the model is kept well poised.
//
// rho only decreases, tenfold while it is far from rhoEnd, then by the geometric mean of rho
// and rhoEnd, then to rhoEnd itself, and never below the resolution floor of the best point:
//   rho > kGeometricReach rhoEnd:                   rho := kRhoReduction rho
//   kFinalReach rhoEnd < rho <= kGeometricReach rhoEnd: rho := sqrt(rho rhoEnd)
//   rho <= kFinalReach rhoEnd:                      rho := rhoEnd
// The last two steps avoid a tenfold reduction that would overshoot rhoEnd by a large factor.
// After a reduction delta := max(kRadiusAfterReduction rho_old, rho_new).
#ifndef TALMIR_DRIVER_TRUSTREGIONSCHEDULE_H
#define TALMIR_DRIVER_TRUSTREGIONSCHEDULE_H

#include <cmath>
#include <limits>

#include "numeric/utilities.h"

namespace TALMIR {

// A ratio at or below this is a failed step: the model did not predict the change of f.
constexpr double kPoorRatio = 0.1;
// A ratio at or above this is a good step: the model can be trusted further.
constexpr double kGoodRatio = 0.7;
// After a failed step the radius becomes this fraction of the step's length.
constexpr double kPoorStepShrink = 0.5;
// After a fair step the radius shrinks by this factor, though not below the step's length.
constexpr double kFairStepShrink = 0.5;
// After a good step the radius may grow to this multiple of the step's length.
constexpr double kGoodStepGrowth = 1.25;
// A radius below this multiple of rho is set to rho.
constexpr double kRadiusSnap = 1.5;

// rho within this factor of rhoEnd goes to rhoEnd at once.
constexpr double kFinalReach = 16;
// rho within this factor of rhoEnd goes to the geometric mean sqrt(rho rhoEnd).
constexpr double kGeometricReach = 250;
// Farther from rhoEnd, rho shrinks tenfold.
constexpr double kRhoReduction = 0.1;
// After a reduction the radius is at least this fraction of the old rho.
constexpr double kRadiusAfterReduction = 0.5;
// rho below this many units of the last place of the best point (in the objective's
// coordinates, and of rhoStart, the scale of the problem, when the point is smaller) no
// longer moves the point by a meaningful step: rho has reached its end.
constexpr double kRhoFloorUlps = 4;

// The bound rhoStart must exceed at a start point of size startSize = |x0|_inf (the run's
// coordinates): the sites x0 +- rho e_i must lie beyond the resolution of x0 (the rho floor
// of the main loop, at which a run ends: kRhoFloorUlps units of the last place of |x0|_inf),
// and rho^2, by which the model divides its quadratic terms, must be a normal number. Below
// it no first model can be built (a rhostart of 0 or 4.9e-324 gave no Lagrange basis).
inline double rhoStartBound(double startSize) {
  const double resolution = kRhoFloorUlps * std::numeric_limits<double>::epsilon() * startSize;
  return maxOf(resolution, std::sqrt(std::numeric_limits<double>::min()));
}

// delta after a trial step of length normD (capped at delta) and ratio.
inline double updatedRadius(double delta, double normD, double rho, double ratio) {
  if (ratio <= kPoorRatio) {
    delta = kPoorStepShrink * normD;
  } else if (ratio < kGoodRatio) {
    delta = maxOf(kFairStepShrink * delta, normD);
  } else {
    delta = maxOf(rho + normD, maxOf(kGoodStepGrowth * normD, delta));
  }
  if (delta < kRadiusSnap * rho) delta = rho;
  return delta;
}

// The next rho after rho (> rhoEnd), never below floor.
inline double reducedRho(double rho, double rhoEnd, double floor) {
  double rhoNew;
  if (kFinalReach * rhoEnd > rho) {
    rhoNew = rhoEnd;
  } else if (kGeometricReach * rhoEnd > rho) {
    rhoNew = std::sqrt(rho * rhoEnd);
  } else {
    rhoNew = kRhoReduction * rho;
  }
  return maxOf(rhoNew, floor);
}

// delta after rho went from rho to rhoNew.
inline double radiusAfterRhoReduction(double rho, double rhoNew) {
  return maxOf(kRadiusAfterReduction * rho, rhoNew);
}

}  // namespace TALMIR

#endif
