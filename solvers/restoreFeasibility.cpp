#include "solvers/restoreFeasibility.h"

#include <cmath>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"
#include "objective/FeasibilityFunction.h"
#include "objective/ObjectiveFunction.h"
#include "objective/problemBox.h"

namespace TALMIR {

namespace {

// Final sampling radius of every inner run.
constexpr double kInnerRhoEnd = 1e-7;
// niter of the inner runs: the count never reaches zero, the runs end through rho or the
// target.
constexpr int kNoIterationLimit = -1;
// Factor of the weight of a slot that stays violated.
constexpr double kWeightGrowth = 10;
// After the first cycle a weight grows when its violation exceeds a quarter of the previous
// cycle's worst weighted violation.
constexpr double kWeightTrigger = 0.25;
// A cycle whose best point leaves the largest violation above this fraction of the previous
// cycle's has found nothing better: the constraints admit no point, and the verdict comes
// without spending the remaining cycles (each a complete inner run).
constexpr double kProgressFactor = 0.99;

// max_k max(0, -c_k(J)), unweighted, from the weighted violations v_k = w_k min(0, c_k(J)).
double largestViolation(const Vector& v, const Vector& w) {
  double worst = 0;
  for (int k = 0; k < v.size(); k++)
    if (w[k] > 0) worst = maxOf(worst, -v[k] / w[k]);
  return worst;
}

}  // namespace

// Minimises F(x) = sum_k w_k max(0, -c_k(x)) (FeasibilityFunction) by complete runs of the
// optimizer, starting each from the previous best point J and raising the weights of the
// slots that stay violated, until a run's best point has no violation at all (F(J) = 0), or
// satisfies every constraint within the feasibility tolerances (a pair of opposite
// inequalities, h <= 0 and -h <= 0, leaves no point of F = 0 in floating point), or a cycle
// no longer reduces the largest violation (the verdict: no feasible point), or
// kRestorationCycles runs are spent. On success the sampling radius becomes the geometric
// mean sqrt(rho rho_final) of its value at entry and the final radius of the last run.
//
// Bounds are hard: a start outside the box is first projected onto it (x_i := bl_i or bu_i),
// then, when the linear constraints are honoured and it breaks them, onto the polytope of the
// bounds and the linear constraints (the exact Euclidean projection); when the projection
// satisfies every other constraint it is the answer, without an inner run and with rho
// unchanged. Otherwise the runs start from the projection, and their answer is projected too
// (the runs keep the bounds only up to the feasibility tolerance), so that the point returned
// always lies in the region. The constraint functions are measured inside it throughout
// (ObjectiveFunction::pointForConstraints).
Vector restoreFeasibility(const Vector& x0, ObjectiveFunction* objective, double* rho,
                          InnerOptimizer runInner) {
  const Box box = problemBox(objective);
  // The equalities are left to the steps of the run: they have no interior to restore into.
  const Polytope region = problemRegion(objective);
  if (region.contains(x0) && objective->isFeasibleApartFromEqualities(x0)) return x0.clone();
  Vector projected = x0.clone();
  if (box.clampInto(projected)) {
    messagePrintf(1, "The starting point lies outside the bounds: it is moved onto them.\n");
    if (region.contains(projected) && objective->isFeasibleApartFromEqualities(projected))
      return projected;
  }
  // A region found empty leaves the point to the runs below, which report the violation.
  // The exact projection of the start itself: the box's clamp projected onto the rows would
  // not be the nearest point of the region.
  Vector exact = x0.clone();
  if (region.hasRows() && !region.contains(projected) && region.projectInto(exact)) {
    projected = exact;
    messagePrintf(1,
                  "The starting point lies outside the linear constraints: it is moved onto "
                  "the nearest point that satisfies them.\n");
    if (objective->isFeasibleApartFromEqualities(projected)) return projected;
  }
  // A constraint that cannot be evaluated at the start gives the restoration nothing to
  // reduce: its runs would only fail on their own start point, reported as a failure of an
  // objective the user never wrote.
  if (objective->nNLConstraints > 0) {
    const ConstraintRecord::Entry& c = objective->nlConstraintsAt(projected);
    for (int j = 0; j < objective->nNLConstraints; j++)
      if (c.flags[j] != 0)
        fatalError(ExitCode::unrecoverable, KeyWait::noWait,
                   "Unable to start.\nEvaluation of the non-linear constraint %d at the "
                   "starting point has failed.\n",
                   j + 1);
  }

  FeasibilityFunction feasibility(objective, projected);
  const Vector v = feasibility.violations;
  const Vector w = feasibility.weights;
  // The early-stop value of the inner runs. It starts at 0 and is deliberately not reset:
  // each run that stops on it writes its final sampling radius there, which is then the
  // target of the next run.
  double target = 0;
  double l = -INF;
  int counter = kRestorationCycles;
  Vector J = feasibility.xStart;
  messagePrintf(1, "Feasibility restoration phase 1/2.\n");
  double previousViolation = INF;

  while (l < 0) {
    if (counter-- == 0) break;
    const int result = runInner(*rho, kInnerRhoEnd, kNoIterationLimit, &feasibility, &target);
    // A run that built no model wrote no best point: the cycle measures its start again.
    J = result == 0 ? feasibility.xBest : feasibility.xStart;
    int flag = 0;
    feasibility.eval(J, &flag);  // refreshes the weighted violations v_k at J
    feasibility.xStart = J.clone();
    Vector inRegion = J.clone();
    region.projectInto(inRegion);
    if (region.contains(inRegion) && objective->isFeasibleApartFromEqualities(inRegion)) break;
    const double violation = largestViolation(v, w);
    if (!(violation < kProgressFactor * previousViolation)) {
      counter = -1;
      break;
    }
    previousViolation = violation;

    const bool firstCycle = l == -INF;
    for (int k = 0; k < w.size(); k++) {
      if (firstCycle ? v[k] < 0 : minOf(v[k], 0.0) < kWeightTrigger * l) w[k] *= kWeightGrowth;
    }
    l = 0;
    for (int k = 0; k < v.size(); k++) l = minOf(l, v[k]);
  }

  if (counter < 0) {
    double maxViolation = 0;
    objective->isFeasible(J, &maxViolation);
    fatalError(ExitCode::unrecoverable, KeyWait::noWait, "unable to start (violation=%e).\n",
               maxViolation);
  }

  J = J.clone();
  region.projectInto(J);
  messagePrintf(1, "\nFeasibility restoration phase finished.\nThe starting point will be:\n");
  J.print();
  // Every run that stops on the target writes a radius >= kInnerRhoEnd > 0 into it. A target
  // still at 0 means that no run stopped on it: the last one ended through its final rho
  // reduction, at rho = kInnerRhoEnd, which is then its final radius (sqrt(rho * 0) would
  // give the caller a sampling radius of 0).
  const double finalRadius = target > 0 ? target : kInnerRhoEnd;
  *rho = std::sqrt(*rho * finalRadius);
  return J;
}

}  // namespace TALMIR
