// What a run gives back: the answer, the multipliers in a named layout, the reason the run
// ended with its message, the counts and the trace.
#ifndef TALMIR_API_SUMMARY_H
#define TALMIR_API_SUMMARY_H

#include <string>
#include <vector>

namespace TALMIR {

// The one index space of the multipliers: the n lower bounds, the n upper bounds, the m
// linear rows, the p non-linear inequalities, the q non-linear equalities, in this order.
// At a solution grad f = sum_k lambda_k grad c_k over the constraints c_k >= 0 (x_i - l_i,
// u_i - x_i, A_i x - b_i, c_j(x)) and the equalities h_j; a non-zero lambda_k marks an
// active constraint (-1e-20: active, multiplier not measured).
class MultiplierLayout {
 public:
  MultiplierLayout() = default;
  MultiplierLayout(int n, int linear, int inequalities, int equalities)
      : n_(n), linear_(linear), inequalities_(inequalities), equalities_(equalities) {}

  int lowerBound(int i) const { return i; }
  int upperBound(int i) const { return n_ + i; }
  int linearRow(int i) const { return 2 * n_ + i; }
  int inequality(int j) const { return 2 * n_ + linear_ + j; }
  int equality(int j) const { return 2 * n_ + linear_ + inequalities_ + j; }
  int size() const { return 2 * n_ + linear_ + inequalities_ + equalities_; }

  int variables() const { return n_; }
  int linearRows() const { return linear_; }
  int inequalities() const { return inequalities_; }
  int equalities() const { return equalities_; }

 private:
  int n_ = 0, linear_ = 0, inequalities_ = 0, equalities_ = 0;
};

// Why a run ended.
enum class ExitReason {
  rhoEnd,           // rho reached rhoEnd
  fixed,            // the bounds and constraints leave one point: one evaluation, no search
  standstill,       // the best point of a constrained run stopped moving
  target,           // the best value reached Options::target at a feasible point
  iterationLimit,   // Options::maxIterations spent
  evaluationLimit,  // Options::maxEvaluations spent
  monitorStop,      // the monitor asked the run to stop
  // Ends before rho reached rhoEnd, at the best point found:
  unimprovable,  // the model could not be built or improved, or gave no finite step
  failures,      // the evaluations of f kept failing
  penalty,       // the penalty step found no step that satisfies the constraints
  stalled,       // rho could not shrink to rhoEnd (it reached the rounding of x)
  // rho reached rhoEnd, but no minimiser is shown there:
  notStationary,   // the model's gradient, projected on the bounds, is not small
  unfollowedFace,  // f fails beyond a face through x that the steps could not follow
};

// "rhoend", "fixed", "standstill", "target", "iterations", "evaluations", "monitor",
// "unimprovable", "failures", "penalty", "stalled", "notstationary", "face": the names hosts
// show.
const char* reasonName(ExitReason reason);
// 1 for an answer (rhoEnd, fixed, standstill, target), 0 for a budget spent, -1 for a stop
// by the monitor, -4 for the other early ends (at a feasible point; see Summary::exitFlag).
int exitFlagOf(ExitReason reason);
// The exit flag when no feasible point was found, whatever the reason.
constexpr int kInfeasibleExitFlag = -2;

struct Summary {
  std::vector<double> x;  // the best point found, in the user's coordinates
  double f = 0;           // f(x)
  // Whether the run wrote back a point; false: x is x0 and f NaN.
  bool hasAnswer = false;
  // layout.size() entries (all 0 without any constraint).
  std::vector<double> multipliers;
  MultiplierLayout layout;
  // Whether the run left multipliers: false for a problem without any constraint (no finite
  // bound, linear row or non-linear constraint; multipliers then holds layout.size() zeros);
  // after the evaluation budget ended the run they are all 0, not measured.
  bool hasMultipliers = false;

  ExitReason reason = ExitReason::rhoEnd;
  // Whether x satisfies every constraint within the run's tolerances; the reason then says
  // how the run ended without finding a feasible point.
  bool feasible = true;
  std::string message;  // one or two sentences: why the run ended, what it means
  int exitFlag() const { return feasible ? exitFlagOf(reason) : kInfeasibleExitFlag; }
  bool success() const { return exitFlag() == 1; }

  int evaluations = 0;            // calls of f (each point of a batch counts as one)
  int failedEvaluations = 0;      // of which failed (flag, or a value that is not finite)
  long long constraintCalls = 0;  // calls of the inequality and the equality functions
  int iterations = 0;             // passes of the main loop completed
  int rhoReductions = 0;          // rounds: the times rho was reduced
  double rho = 0;                 // the sampling distance at the end
  // The largest violation of a bound, linear row or non-linear constraint at x (0 when x is
  // feasible; a constraint that cannot be computed at x counts as violated by infinity).
  double maxViolation = 0;
  // Whether feasible and maxViolation were measured at x: not with Options::measureAnswer
  // cleared on a constrained problem (maxViolation is then NaN and feasible true, unknown).
  bool violationMeasured = true;

  // One line per evaluation (those of Options::initialTrace first): the n coordinates, the
  // value, the error flag; traceLines lines of n + 2 values, one after the other.
  std::vector<double> trace;
  int traceLines = 0;
  // The rounds of evaluations the run made (Options::batchSize: one call of f, or of its
  // batch form, each), and the round of each line of trace (0 for a line of initialTrace).
  int rounds = 0;
  std::vector<int> traceRounds;
};

}  // namespace TALMIR

#endif
