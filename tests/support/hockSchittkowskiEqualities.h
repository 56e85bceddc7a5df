// Problems with non-linear equality constraints: Hock–Schittkowski problems with equalities,
// written from the published statements (W. Hock and K. Schittkowski, "Test Examples for
// Nonlinear Programming Codes", 1981) with their start points and optimal values, and the
// circle problem f = |x - (2, 2)|^2 on the unit circle.
//
// In this system's convention: bl <= x <= bu, c_j(x) >= 0 for the inequalities (a "<=" of the
// publication multiplied by -1) and h_j(x) = 0 for the equalities. Every function is counted:
// the evaluations of f and the calls of each constraint (inequalities and equalities alike).
#ifndef TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKIEQUALITIES_H
#define TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKIEQUALITIES_H

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {
namespace testing_support {

using ScalarFunction = std::function<double(const Vector&)>;

class EqualityProblem : public ObjectiveFunction {
 public:
  EqualityProblem(std::string problemLabel, std::vector<double> start, ScalarFunction objective,
                  std::vector<ScalarFunction> inequalities, std::vector<ScalarFunction> equalities,
                  double optimalValue, std::vector<double> optimum);
  double eval(const Vector& x, int* errorFlag) override;
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override;
  // Bounds, then initTolLC again.
  void setBounds(const std::vector<double>& lower, const std::vector<double>& upper);

  // f, c_j (j < nNLConstraints) and h_j (j < nNLEqualities), uncounted.
  double objective(const Vector& x) const { return f_(x); }
  double inequality(int j, const Vector& x) const { return inequalities_[j](x); }
  double equality(int j, const Vector& x) const { return equalities_[j](x); }
  // max_j |h_j(x)| and max_j max(0, -c_j(x)) together with the bounds' violation.
  double equalityViolation(const Vector& x) const;
  double inequalityViolation(const Vector& x) const;
  // || grad f - sum_k lambda_k grad c_k ||_inf at x over the bounds and the non-linear
  // constraints (lambda in the order of ObjectiveFunction::lambda), by central differences.
  double stationarityResidual(const Vector& x, const Vector& multipliers) const;
  Vector objectiveGradient(const Vector& x) const;

  std::string label;
  double fOptimum;
  // The published x*, empty for a problem with several global minimisers.
  std::vector<double> xOptimum;
  int objectiveEvaluations = 0;
  int constraintCalls = 0;
  // Calls of a constraint at a point where it was called before, and calls made before the
  // first evaluation of f.
  int repeatedCalls = 0;
  int callsBeforeFirstEvaluation = 0;
  // Calls after the first evaluation of f at points where f has not been evaluated (so far).
  int callsAwayFromEvaluations() const;

 private:
  ScalarFunction f_;
  std::vector<ScalarFunction> inequalities_;
  std::vector<ScalarFunction> equalities_;
  // The keys (j, bits of x) of every call, and the bits of every point where f was evaluated.
  std::set<std::string> called_;
  std::set<std::string> evaluated_;
  std::vector<std::string> callsAfterFirstEvaluation_;
};

// HS6, 7, 8, 9, 26, 27, 39, 40, 42, 46, 47, 48, 49, 50, 51, 52, 56, 60, 61, 77, 78, 79,
// "circle" and "circleStrip" (the circle with an inequality, from a start that violates it).
std::vector<std::string> equalityProblemLabels();
// A fresh problem (counters at 0); nullptr for an unknown label.
std::unique_ptr<EqualityProblem> makeEqualityProblem(const std::string& label);

}  // namespace testing_support
}  // namespace TALMIR

#endif
