// The settings of one run of the main loop (runOptimizer): what the caller chooses for the
// run, apart from the problem the objective describes.
#ifndef TALMIR_DRIVER_RUNSETTINGS_H
#define TALMIR_DRIVER_RUNSETTINGS_H

#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// The settings of a run that describe no objective: they travel beside it, not in it.
struct RunSettings {
  // Absolute and relative noise level of f: a step whose predicted decrease is below
  // 0.5 max((1 + noiseRelative) noiseAbsolute, |f| noiseRelative) is not evaluated (unless
  // the model has just been improved). The inner runs of the method have none.
  double noiseAbsolute = 0;
  double noiseRelative = 0;
  // The interpolation set the run starts from (InitialPoints, objective/ObjectiveFunction.h;
  // defaultInitialPointsOf in driver/runPreparation.h gives the one measured best for the
  // kind of problem). The inner runs of the method start from the full design.
  InitialPoints initialPoints = InitialPoints::full;
  // Whether a run on the full design ends as the first phase's do: the error bound leaves out
  // what rounding explains, so that a model already right is not sampled again at each rho
  // (the error floor of the model-improvement test), and the standstill check stops the run.
  // Set by solve where the full design is the default for the kind of problem
  // (defaultFullDesignEndsWhenDone); a full design the caller asks for keeps the end of a run
  // it always had, and so do the inner runs.
  bool fullDesignEndsWhenDone = false;
  // The step solvers call the true constraint functions at every trial point (the penalty
  // step) instead of working on the models of the non-linear inequalities; ignored with
  // equalities (the exact path has no step that keeps them).
  bool exactConstraints = false;

  // Whether the steps work on the models of the non-linear constraints (sqpStep): unless the
  // exact path is asked for, and always with equalities.
  bool stepsOnModels(const ObjectiveFunction& objective) const {
    return objective.nNLEqualities > 0 || (objective.nNLConstraints > 0 && !exactConstraints);
  }
};

}  // namespace TALMIR

#endif
