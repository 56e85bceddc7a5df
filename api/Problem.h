// The problem a host hands to solve: the objective, the start point, the bounds, the linear
// rows and the non-linear inequalities and equalities, each function a callable that the
// host implements in its own language (the MEX gateway through the host's interpreter, the
// Python module through Python).
//
// Convention (the optimizer's own): x is feasible when lower <= x <= upper, A x >= b line by
// line, c_j(x) >= 0 for the inequalities and h_j(x) = 0 for the equalities. A bound of -inf
// or +inf (or beyond +-1.7e308) is absent.
//
// Every call of a function is an evaluation the user pays for: the optimizer calls f once per
// point it needs (never where the record holds the answer) and each constraint function once
// per point, for all its constraints at once (or once per constraint and point, given one
// constraint at a time). The points handed over are finite and lie
// within the bounds (and the linear rows, unless Options::honourLinear is cleared).
#ifndef TALMIR_API_PROBLEM_H
#define TALMIR_API_PROBLEM_H

#include <functional>
#include <string>
#include <vector>

namespace TALMIR {

// f(x): x holds the n coordinates; *errorFlag receives 0 when f could be computed there and
// a non-zero flag when it could not (a failed evaluation, which the method steps back
// from). A successful value that is not finite counts as a failure.
using ObjectiveCall = std::function<double(const double* x, int* errorFlag)>;
// f at k points at once (a vectorized function, a pool of workers): point i is
// points[i*n .. i*n + n-1]; values[i] and errorFlags[i] receive what ObjectiveCall would give
// there. The points of one call do not depend on each other's values. The answer false says
// that the call evaluated none of them (it failed as a whole): each point is then evaluated
// alone through ObjectiveCall, and counted then.
using ObjectiveBatchCall =
    std::function<bool(const double* points, int k, double* values, int* errorFlags)>;
// Every constraint of one function at x: values receives the count values (c_j(x) for the
// inequalities, h_j(x) for the equalities) and errorFlags one flag per constraint, 0 on
// entry: a non-zero flag where a constraint could not be computed (it then counts as
// violated at x; a host whose function fails as a whole flags every one).
using ConstraintsCall = std::function<void(const double* x, double* values, int* errorFlags)>;
// One constraint at x, j counted from 0: for a host whose functions compute one constraint
// per call. Its value, and *errorFlag 0, or a non-zero flag where it could not be computed.
using ConstraintCall = std::function<double(int j, const double* x, int* errorFlag)>;

struct Problem {
  std::vector<double> x0;  // the start point, n finite values (need not be feasible)
  ObjectiveCall objective;
  // Optional: when set, the independent points of the method (those of the first model)
  // are evaluated through it, k at a time.
  ObjectiveBatchCall objectiveBatch;

  // n entries each, or empty for no bound on any variable.
  std::vector<double> lower, upper;

  // A x >= b: linearRows holds the m rows of A one after the other (m * n values), b the m
  // right-hand sides.
  std::vector<double> linearRows;
  std::vector<double> b;
  int linearCount() const { return static_cast<int>(b.size()); }

  // c_j(x) >= 0, j < inequalityCount, all computed by one call of inequalities, or one by
  // one by inequality (each call of either counts in Summary::constraintCalls).
  int inequalityCount = 0;
  ConstraintsCall inequalities;
  ConstraintCall inequality;
  // h_j(x) = 0, j < equalityCount, all computed by one call of equalities, or one by one by
  // equality.
  int equalityCount = 0;
  ConstraintsCall equalities;
  ConstraintCall equality;

  int dimension() const { return static_cast<int>(x0.size()); }
  // "" when the problem can be solved; otherwise one sentence that names the field at fault
  // and what was expected ("lower has 3 entries; the problem has 2 variables.").
  std::string check() const;
};

}  // namespace TALMIR

#endif
