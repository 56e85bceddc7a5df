#include "solvers/sqpStep.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "solvers/constrainedStep.h"

namespace TALMIR {

namespace {

// Newton corrections onto the models after the step on their linearisations: quadratic
// convergence makes two or three enough; more would chase a point the models cannot reach.
constexpr int kCorrections = 4;
// A linear constraint whose residual lies below this share of its scale (|b| + sum |a_l x_l|)
// counts as held active by the step.
constexpr double kActiveRowShare = 1e-9;

// The problem of the step: the box and linear constraints of the objective and, as further
// linear rows, the linearised models grad m_j(xk).x >= grad m_j(xk).xk - m_j(xk). It is never
// evaluated: constrainedStep only reads its constraints and writes its multipliers.
class LinearisedProblem : public ObjectiveFunction {
 public:
  LinearisedProblem(ObjectiveFunction* problem, const Vector& xk, const std::vector<double>& c,
                    const std::vector<Vector>& gradients) {
    std::snprintf(name, sizeof name, "LINEAR");
    const int n = xk.size();
    const int m = problem->A.lineCount();
    const int nNL = static_cast<int>(c.size());
    xStart = xk;
    bl = problem->bl;
    bu = problem->bu;
    A = Matrix(m + nNL, n);
    b = Vector(m + nNL);
    for (int i = 0; i < m; i++) {
      for (int l = 0; l < n; l++) A[i][l] = problem->A[i][l];
      b[i] = problem->b[i];
    }
    for (int j = 0; j < nNL; j++) {
      for (int l = 0; l < n; l++) A[m + j][l] = gradients[j][l];
      b[m + j] = gradients[j].dot(xk) - c[j];
    }
    isConstrained = 1;
    nNLConstraints = 0;
    tolRelLC = problem->tolRelLC;
    maxAbsLC = problem->maxAbsLC;
    tolLC = problem->tolLC;
    // The active set to start from: the constraints of the last step that are active at xk
    // itself. One that was active only at a trial point that was not accepted would put the
    // particular step on its boundary, possibly farther than the radius.
    lambda = problem->lambda.clone();
    for (int i = 0; i < n; i++) {
      if (lambda[i] != 0 && !(i < bl.size() && xk[i] - bl[i] <= tolLC)) lambda[i] = 0;
      if (lambda[n + i] != 0 && !(i < bu.size() && bu[i] - xk[i] <= tolLC)) lambda[n + i] = 0;
    }
    for (int i = 0; i < m; i++)
      if (lambda[2 * n + i] != 0 && A.lineDot(i, xk) - b[i] > tolLC) lambda[2 * n + i] = 0;
    for (int j = 0; j < nNL; j++)
      if (lambda[2 * n + m + j] != 0 && c[j] > problem->tolNLC) lambda[2 * n + m + j] = 0;
  }
  double eval(const Vector&, int* errorFlag) override {
    *errorFlag = 1;
    return 0;
  }
};

// x_i := min(max(x_i, bl_i), bu_i).
void clampToBox(Vector x, const ObjectiveFunction* objective) {
  for (int i = 0; i < x.size(); i++) {
    if (i < objective->bl.size()) x[i] = maxOf(x[i], objective->bl[i]);
    if (i < objective->bu.size()) x[i] = minOf(x[i], objective->bu[i]);
  }
}

// y solving M y = r for the small symmetric positive semi-definite M (Gaussian elimination
// with partial pivoting); a pivot below tiny leaves its unknown at 0.
std::vector<double> solveSmall(std::vector<std::vector<double>> M, std::vector<double> r) {
  const int k = static_cast<int>(r.size());
  std::vector<int> order(k);
  for (int i = 0; i < k; i++) order[i] = i;
  double scale = 0;
  for (int i = 0; i < k; i++) scale = maxOf(scale, absValue(M[i][i]));
  const double tiny = 1e-14 * maxOf(scale, 1e-300);
  std::vector<char> usable(k, 1);
  for (int col = 0; col < k; col++) {
    int pivot = col;
    for (int i = col + 1; i < k; i++)
      if (absValue(M[i][col]) > absValue(M[pivot][col])) pivot = i;
    std::swap(M[col], M[pivot]);
    std::swap(r[col], r[pivot]);
    if (!(absValue(M[col][col]) > tiny)) {
      usable[col] = 0;
      continue;
    }
    for (int i = col + 1; i < k; i++) {
      const double f = M[i][col] / M[col][col];
      for (int l = col; l < k; l++) M[i][l] -= f * M[col][l];
      r[i] -= f * r[col];
    }
  }
  std::vector<double> y(k, 0.0);
  for (int i = k - 1; i >= 0; i--) {
    if (!usable[i]) continue;
    double v = r[i];
    for (int l = i + 1; l < k; l++) v -= M[i][l] * y[l];
    y[i] = v / M[i][i];
  }
  return y;
}

// Moves x onto the models it violates: with J the gradients of the violated models at x and
// v their values, x := x - J^T (J J^T)^-1 v, the least-norm Newton step, a few times. The
// linear constraints that x holds active (within kActiveRowShare of their scale) or breaks
// join J with their residuals, so that the correction keeps them: a correction that left
// them would be cut back onto them before the evaluation, off the models again.
void correctOntoModels(Vector x, ObjectiveFunction* objective, const NLConstraintModels* models) {
  const int n = x.size();
  const int nNL = objective->nNLConstraints;
  const int m = objective->A.lineCount();
  Vector g(n);
  Matrix Hj(n, n);
  for (int iteration = 0; iteration < kCorrections; iteration++) {
    std::vector<Vector> rows;
    std::vector<double> values;
    for (int j = 0; j < nNL; j++) {
      const double v = models->constraintModelAt(j, x);
      if (!(v < 0)) continue;
      models->constraintModelDerivatives(j, x, g, Hj);
      if (!g.isFinite() || g.norm2() == 0) continue;
      rows.push_back(g.clone());
      values.push_back(v);
    }
    if (rows.empty()) return;
    for (int i = 0; i < m; i++) {
      const Vector a = objective->A.getLine(i, n);
      const double residual = a.dot(x) - objective->b[i];
      double scale = absValue(objective->b[i]);
      for (int l = 0; l < n; l++) scale += absValue(a[l] * x[l]);
      if (!(residual <= kActiveRowShare * scale) || a.norm2() == 0) continue;
      rows.push_back(a);
      values.push_back(minOf(residual, 0.0));
    }
    const int k = static_cast<int>(rows.size());
    std::vector<std::vector<double>> M(k, std::vector<double>(k));
    for (int a = 0; a < k; a++)
      for (int c = 0; c < k; c++) M[a][c] = rows[a].dot(rows[c]);
    std::vector<double> r(k);
    for (int a = 0; a < k; a++) r[a] = -values[a];
    const std::vector<double> y = solveSmall(M, r);
    for (int a = 0; a < k; a++)
      for (int l = 0; l < n; l++) x[l] += y[a] * rows[a][l];
    clampToBox(x, objective);
    if (!x.isFinite()) return;
  }
}

}  // namespace

Vector sqpStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig, Vector xk,
               ObjectiveFunction* objective, double rho, InnerOptimizer runInner) {
  const int n = G.size();
  const int nc = 2 * n + objective->A.lineCount();
  const int nNL = objective->nNLConstraints;
  const NLConstraintModels* models = objective->constraintModels;

  // The models at xk, and the Hessian of the Lagrangian H - sum_j mu_j grad^2 m_j.
  std::vector<double> c(nNL);
  std::vector<Vector> gradients(nNL);
  Matrix lagrangianHessian(n, n);
  lagrangianHessian.copyFrom(H);
  Vector g(n);
  Matrix Hj(n, n);
  for (int j = 0; j < nNL; j++) {
    // xk satisfies the constraints within tolNLC, not always exactly: a model slightly below 0
    // there is linearised as if xk were on its boundary, so that the step does not spend its
    // radius on a violation that the correction below removes at little cost.
    c[j] = maxOf(models->constraintModelAt(j, xk), 0.0);
    models->constraintModelDerivatives(j, xk, g, Hj);
    gradients[j] = g.clone();
    const double mu = objective->lambda[nc + j];
    if (mu > 0)
      for (int a = 0; a < n; a++)
        for (int l = 0; l < n; l++) lagrangianHessian[a][l] -= mu * Hj[a][l];
  }

  LinearisedProblem linearised(objective, xk, c, gradients);
  Vector s = constrainedStep(lagrangianHessian, G, delta, info, maxIter, minEig, xk, &linearised,
                             rho, runInner);
  for (int k = 0; k < objective->lambda.size(); k++) objective->lambda[k] = linearised.lambda[k];
  if (!s.isFinite()) return s;

  Vector x = xk + s;
  correctOntoModels(x, objective, models);
  return x - xk;
}

}  // namespace TALMIR
