// The three small routines between the main loop and the rest of the system: the choice of
// the step solver for each trust-region step, the preparation of the multipliers at the start
// of a run, and the standstill check of constrained runs.
#ifndef TALMIR_DRIVER_COMPUTESTEP_H
#define TALMIR_DRIVER_COMPUTESTEP_H

#include "driver/runSettings.h"
#include "model/InterPolynomial.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// The trust-region step s (size n), relative to x_k = model.points[k] (model coordinates),
// that approximately minimises the model over ||s|| <= delta. An unconstrained objective gets
// the unconstrained subproblem solver; a constrained one the active-set step, which also keeps
// base + x_k + s within the constraints and writes the multipliers into objective->lambda.
// info (optional) receives the solver's end code; minEig (optional) an estimate of the least
// eigenvalue of the model Hessian when the step lies inside the trust region, 0 otherwise.
// maxIter caps the passes of the subproblem solver; rho is the current sampling distance.
// With models of the non-linear constraints (settings.stepsOnModels) the step is sqpStep's.
Vector computeStep(const InterPolynomial& model, int k, double delta, int* info, int maxIter,
                   double* minEig, Vector base, ObjectiveFunction* objective, double rho,
                   const RunSettings& settings = RunSettings());

// Start of a run: for a constrained objective, lambda gets 2n + m + nNLConstraints +
// nNLEqualities zeros (lower bounds, upper bounds, linear, non-linear inequalities, non-linear
// equalities) and the standstill point is
// forgotten; an unconstrained objective is left alone. standstillCounter is never touched.
void initLambda(ObjectiveFunction* objective);

enum class StandstillAnswer { continueRun, stopRun };

// Whether the standstill check may end a run: countOnly is the check of the full design, whose
// counter only shows in its message (its runs stay those of earlier versions); stopAtZero ends
// a run whose counter has counted down to 0.
enum class StandstillRule { countOnly, stopAtZero };

// Watches whether the best point base + xk (objective's coordinates) has stopped moving while
// some multiplier is positive. A move by more than rhoEnd since the previous check resets
// standstillCounter to max(free variables, floor(0.75 n + 1)) silently; otherwise the counter
// drops by one and "standstill=%i\n" is printed when a multiplier is positive, and is reset
// when none is.
//
// With countOnly the answer is continueRun in every case. With stopAtZero the first check of
// a run (no standstill point) starts the counter at the reset value instead of counting on
// from the last run, and the answer is stopRun when the counter reaches 0: the best point has
// stayed within rhoEnd for that many checks in a row, held there by an active constraint,
// while rho is at most kStandstillRhoFactor rhoEnd (rhoNow; a point that stays put at a large
// rho is only waiting for the model). The main loop then finishes as when its iteration
// budget is spent.
StandstillAnswer checkStandstill(const Vector& xk, const Vector& base, double rhoEnd,
                                 ObjectiveFunction* objective,
                                 StandstillRule rule = StandstillRule::countOnly,
                                 double rhoNow = 0);
// The stop of the standstill check waits for rho to come within this factor of rhoEnd.
constexpr double kStandstillRhoFactor = 10;

// Standstill memory, process-wide and kept in computeStep.cpp: the counter lives as long as
// the library (0 at load); the point is the best point of the previous check (objective's
// coordinates), empty before the first check of a constrained run.
int standstillCounter();
const Vector& standstillPoint();
// Sets both (tests start from a known memory this way).
void setStandstillMemory(int counter, const Vector& point);

}  // namespace TALMIR

#endif
