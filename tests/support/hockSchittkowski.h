// Constrained test problems from W. Hock and K. Schittkowski, "Test Examples for Nonlinear
// Programming Codes" (Lecture Notes in Economics and Mathematical Systems 187, 1981), each
// with its published start point, optimum x* and value f*, written in this system's
// convention: bl <= x <= bu, A x >= b, c_j(x) >= 0 (every "<=" of the publication is
// multiplied by -1).
//
// Each problem is an ObjectiveFunction that counts, separately, its objective evaluations,
// the calls of its non-linear constraints, and the objective evaluations at points that lie
// outside the bounds or the linear constraints. It also carries the analytic gradient of f
// and of every constraint, and the constraints active at x* with their multipliers, so that
// a solution can be checked against the Karush-Kuhn-Tucker conditions
//   grad f(x) = sum_k lambda_k grad c_k(x),  lambda_k >= 0,  lambda_k c_k(x) = 0,
// over the constraints c_k(x) >= 0 numbered like the multiplier vector lambda: the n lower
// bounds x_i - bl_i, the n upper bounds bu_i - x_i, the m linear constraints A_i x - b_i and
// the non-linear constraints c_j(x).
//
//   auto problem = makeHockSchittkowskiProblem("HS21");
//   runOptimizer(1, 1e-6, 0, problem.get());
//   ... problem->objectiveEvaluations, problem->constraintCalls, problem->lambda ...
#ifndef TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKI_H
#define TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKI_H

#include <memory>
#include <string>
#include <vector>

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {
namespace testing_support {

class HockSchittkowskiProblem : public ObjectiveFunction {
 public:
  // The value of f and its gradient (written into g, of size n).
  virtual double objective(const Vector& x) const = 0;
  virtual void objectiveGradient(const Vector& x, Vector g) const = 0;
  // c_j(x) >= 0 and its gradient, j < nNLConstraints; the base has none.
  virtual double nonlinearConstraint(int j, const Vector& x) const;
  virtual void nonlinearConstraintGradient(int j, const Vector& x, Vector g) const;

  // Counts the evaluation (and whether x lies outside the bounds or the linear constraints
  // by more than kOutsideTolerance); never fails.
  double eval(const Vector& x, int* errorFlag) override;
  // Counts the call; never fails.
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override;

  int n() const { return xStart.size(); }
  int linearCount() const { return A.lineCount(); }
  // 2n + m + nNLConstraints: the size of lambda.
  int constraintCount() const;
  // Whether constraint k exists: a bound at -1.7e308 or 1.7e308 is absent.
  bool constraintExists(int k) const;
  // c_k(x) >= 0 in multiplier order (see the file comment) and its gradient.
  double constraintValue(int k, const Vector& x) const;
  Vector constraintGradient(int k, const Vector& x) const;
  Vector gradient(const Vector& x) const;
  // Largest violation max(0, -c_k(x)) over the bounds and the linear constraints, and over
  // the non-linear constraints.
  double linearViolation(const Vector& x) const;
  double nonlinearViolation(const Vector& x) const;
  // || grad f(x) - sum_k multipliers_k grad c_k(x) ||_inf over the entries of multipliers
  // (a vector of constraintCount() entries) that are not 0.
  double stationarityResidual(const Vector& x, const Vector& multipliers) const;

  // "HS21".
  std::string label;
  // The published optimum and its value.
  Vector xOptimum;
  double fOptimum = 0;
  // Constraints active at xOptimum (multiplier order, ascending) and their multipliers,
  // which make grad f(x*) = sum_k lambda*_k grad c_k(x*).
  std::vector<int> activeAtOptimum;
  std::vector<double> multipliersAtOptimum;

  // A point outside the bounds or linear constraints by more than this counts as outside:
  // far above rounding of the largest bound (50) and right-hand side (12) of the table.
  static constexpr double kOutsideTolerance = 1e-9;
  int objectiveEvaluations = 0;
  int constraintCalls = 0;
  int evaluationsOutside = 0;
  int constraintCallsOutside = 0;  // calls of the non-linear constraints at such points

 protected:
  // Start point, published optimum and value; bounds default to absent.
  HockSchittkowskiProblem(const char* problemLabel, const std::vector<double>& start,
                          const std::vector<double>& optimum, double optimalValue);
  void setBounds(const std::vector<double>& lower, const std::vector<double>& upper);
  void setLinearConstraints(const std::vector<std::vector<double>>& lines,
                            const std::vector<double>& rightHandSides);
  // Called last by every constructor: the active set at x*, then initTolLC.
  void finishSetup(const std::vector<int>& active, const std::vector<double>& multipliers);
};

// The problems of the table: HS1, HS5, HS21, HS24, HS35, HS43, HS44, HS65, HS76, HS100.
std::vector<std::string> hockSchittkowskiLabels();
// Sixteen more, with the same data, for tests that say what they expect of them: HS11,
// HS12, HS18, HS22, HS23, HS29, HS30, HS31, HS33, HS34, HS57, HS66, HS93, HS104, HS108,
// HS113.
std::vector<std::string> hockSchittkowskiExtendedLabels();
// A fresh problem of either list (counters at 0); nullptr for an unknown label.
std::unique_ptr<HockSchittkowskiProblem> makeHockSchittkowskiProblem(const std::string& label);

}  // namespace testing_support
}  // namespace TALMIR

#endif
