// Every setting of a run, with its default, in one place; check() validates them once, before
// anything is evaluated, and says in one sentence what is wrong.
#ifndef TALMIR_API_OPTIONS_H
#define TALMIR_API_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "objective/CorrectScaleOF.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

struct Problem;

// How the variables are rescaled before the run (x = s y componentwise, s > 0).
enum class Scaling {
  // s_i = bu_i - bl_i for a variable with two finite bounds, |x0_i| + 1 otherwise; rhoStart
  // is then in units of s and at most kMaxAutomaticRhoStart.
  automatic,
  none,     // s = 1
  factors,  // s = Options::scalingFactors
};

// What a run prints (through the monitor's print, standard output without a monitor).
enum class Display {
  off,    // nothing
  final,  // one line at the end: the value, the counts and the reason
  iter,   // every message of the method, as the run goes
};

struct Options {
  // Initial and final sampling distance rho (in rescaled variables when rescaling): the run
  // ends once rho has shrunk from rhoStart to rhoEnd. 0 <= rhoEnd <= rhoStart.
  double rhoStart = 0.1;
  double rhoEnd = 1e-6;
  // Most passes of the main loop (kNoLimit: none).
  int maxIterations = kNoLimit;
  // Most calls of f, never exceeded; kDefaultBudget: kEvaluationsPerVariable times n;
  // kNoLimit: none.
  int maxEvaluations = kDefaultBudget;
  Scaling scaling = Scaling::automatic;
  std::vector<double> scalingFactors;  // with Scaling::factors: n positive finite values
  // With Scaling::automatic: a variable whose box is narrower than this keeps the factor
  // |x0_i| + 1 instead of the width (scaled to width 1, a box too narrow for any step would
  // no longer be one; the MEX host passes rhoEnd). 0: every box of positive width.
  double narrowestScaledWidth = 0;
  // The interpolation set the run starts from; unset: the one measured best for the kind of
  // problem (defaultInitialPoints in objective/ObjectiveFunction.h), which gives way to the
  // first phase where the full design would leave the budget few steps (designForBudget in
  // driver/runPreparation.h), as in the MEX host.
  std::optional<InitialPoints> initialPoints;
  // The step solvers call the true constraint functions at every trial point (the penalty
  // step) instead of working on their models; ignored with equalities.
  bool exactConstraints = false;
  // Every evaluation lies inside A x >= b too (not only at the points accepted).
  bool honourLinear = true;
  // Absolute and relative noise level of f: a step whose predicted decrease is below it is
  // not evaluated.
  double noiseAbsolute = 0;
  double noiseRelative = 0;
  // Stop once the best value is at or below it at a feasible point.
  std::optional<double> target;
  // Evaluations already made (an earlier run's trace): lines of n + 2 values, the point, the
  // value and the error flag (0: success), one line after the other. The run takes its
  // values instead of calling f at those points.
  std::vector<double> initialTrace;
  Display display = Display::off;
  // Progress::constraintViolation is measured after every pass: the constraint functions are
  // called at the best point where the record holds no values there (in the user's
  // coordinates, which need not be those of the evaluated point bit for bit).
  bool violationInProgress = false;
  // Summary::feasible and maxViolation are measured at the answer, which may call the
  // constraint functions once more there (see violationInProgress). Cleared, no constraint
  // function is called after the run, and Summary::violationMeasured says so.
  bool measureAnswer = true;
  // The most points of one round of evaluations (ObjectiveFunction::batchSize): 1 asks for
  // one point after the other; q > 1 hands out rounds of up to q points, one call of the
  // problem's batch form (Problem) each. The budget counts points.
  int batchSize = 1;

  static constexpr int kNoLimit = -1;
  static constexpr int kDefaultBudget = 0;
  static constexpr int kEvaluationsPerVariable = 500;
  // With automatic rescaling the problem has unit scale: a larger rhoStart would sample far
  // outside it (the bound of both hosts, objective/CorrectScaleOF.h).
  static constexpr double kMaxAutomaticRhoStart = ::TALMIR::kMaxAutomaticRhoStart;

  // The most calls of f for n variables; kNoLimit for none.
  int evaluationBudget(int n) const;
  // "" when the options suit the problem; otherwise one sentence naming the setting at fault
  // and what it must be.
  std::string check(const Problem& problem) const;
};

}  // namespace TALMIR

#endif
