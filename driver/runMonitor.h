// A watcher of one run of the main loop: told where the run stands after every pass and how
// it ended, and able to stop it. solve (api/) implements it for the monitors of the hosts;
// nested runs of the method (penalty step, feasibility restoration) have none.
#ifndef TALMIR_DRIVER_RUNMONITOR_H
#define TALMIR_DRIVER_RUNMONITOR_H

#include "numeric/Vector.h"

namespace TALMIR {

// Where a run stands. The best point is in the coordinates of the optimised objective (the
// rescaled ones when the run sees a rescaling wrapper).
struct RunProgress {
  int iteration;     // passes through the head of the loop completed; 0 once the model is built
  int evaluations;   // getNFE of the objective
  double bestValue;  // fo, the value at the best point
  Vector bestPoint;  // base point + x_k
  double rho;        // current sampling distance
};

// Why a run that reached its write-back ended.
enum class RunEnd {
  rhoEnd,          // rho reached rhoEnd
  iterationLimit,  // niter spent
  monitorStop,     // the monitor asked to stop
  standstill,      // the standstill check of a constrained run answered stop
  target,          // the target value was reached
  fixed,           // the constraints leave one point, the start: evaluated once, no search
  // Early ends at the best point found, before rho reached rhoEnd:
  unimprovable,   // the model could not be improved (its improvement point failed at every
                  // retry), could not be built, or gave no finite step
  failures,       // the evaluations kept failing (the trial step and every improvement point)
  penalty,        // the penalty step gave up (no feasible step found)
  notStationary,  // rho reached rhoEnd, but the model's gradient at the best point, projected
                  // on the bounds, is not small against f's scale: no minimiser shown
  // rho reached rhoEnd, but the objective fails beyond a face through the best point that
  // the steps could not follow: the model still decreases along it, or the evaluations
  // around the best point leave its direction open (not converged)
  unfollowedFace,
};

class RunMonitor {
 public:
  virtual ~RunMonitor() = default;
  // Called once the initial model is built (iteration 0) and at the head of every later pass
  // (before the iteration budget is tested). Returning true ends the run at its best point,
  // as a spent iteration budget does.
  virtual bool afterIteration(const RunProgress& progress) = 0;
  // Called once at the normal end of the run, after the solution has been written back.
  virtual void afterRun(const RunProgress& progress, RunEnd end) = 0;
};

}  // namespace TALMIR

#endif
