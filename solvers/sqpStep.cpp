#include "solvers/sqpStep.h"

#include <algorithm>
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
// The share of the trust-region radius that the normal step of the composite step may take:
// the rest is left to the tangential step (a normal step on the boundary would leave it none).
constexpr double kNormalShare = 0.8;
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
      if (lambda[2 * n + i] != 0 && rowSlack(i, xk) > tolLC) lambda[2 * n + i] = 0;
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

// Of more rows than n (each of size n), at most n are independent and the others would take
// no share in solveSmall, whose system of k rows costs k^3: keeps the rows of the largest
// |value| first (ties in their order), each that is independent of those kept before it
// (its part orthogonal to them above kDependent of its norm), at most n of them.
void keepIndependentRows(std::vector<Vector>* rows, std::vector<double>* values, int n) {
  constexpr double kDependent = 1e-7;
  const int k = static_cast<int>(rows->size());
  std::vector<int> order(static_cast<std::size_t>(k));
  for (int i = 0; i < k; i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return absValue((*values)[a]) > absValue((*values)[b]); });
  std::vector<Vector> basis, keptRows;
  std::vector<double> keptValues;
  for (int i : order) {
    if (static_cast<int>(basis.size()) == n) break;
    Vector v = (*rows)[i].clone();
    const double norm = v.norm2();
    for (int pass = 0; pass < 2; pass++)
      for (const Vector& q : basis) {
        const double d = q.dot(v);
        for (int l = 0; l < n; l++) v[l] -= d * q[l];
      }
    const double rest = v.norm2();
    if (!(rest > kDependent * norm)) continue;
    v.scale(1 / rest);
    basis.push_back(v);
    keptRows.push_back((*rows)[i]);
    keptValues.push_back((*values)[i]);
  }
  *rows = std::move(keptRows);
  *values = std::move(keptValues);
}

// Moves x onto the models it violates: with J the gradients of the violated models at x (every
// equality that is not met exactly, the inequalities below 0) and v their values,
// x := x - J^T (J J^T)^-1 v, the least-norm Newton step, a few times. The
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
    for (int j = 0; j < objective->nonLinearCount(); j++) {
      const double v = models->constraintModelAt(j, x);
      if (j < nNL ? !(v < 0) : !(v != 0)) continue;
      models->constraintModelDerivatives(j, x, g, Hj);
      if (!g.isFinite() || g.norm2() == 0) continue;
      rows.push_back(g.clone());
      values.push_back(v);
    }
    if (rows.empty()) return;
    // Only the rows that join the system are copied out of A.
    for (int i = 0; i < m; i++) {
      const double* line = objective->A[i];
      const double residual = objective->A.lineDot(i, x) - objective->b[i];
      double scale = absValue(objective->b[i]);
      for (int l = 0; l < n; l++) scale += absValue(line[l] * x[l]);
      if (!(residual <= kActiveRowShare * scale)) continue;
      const Vector a = objective->A.getLine(i, n);
      if (a.norm2() == 0) continue;
      rows.push_back(a);
      values.push_back(minOf(residual, 0.0));
    }
    if (static_cast<int>(rows.size()) > n) keepIndependentRows(&rows, &values, n);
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

// The least-norm solution s = J^T (J J^T)^-1 r of J s = r, J the rows (size n each); rows that
// depend on others take no share (solveSmall). y receives (J J^T)^-1 r when given.
Vector leastNormSolution(const std::vector<Vector>& rows, const std::vector<double>& r, int n,
                         std::vector<double>* y = nullptr) {
  const int k = static_cast<int>(rows.size());
  std::vector<std::vector<double>> M(k, std::vector<double>(k));
  for (int a = 0; a < k; a++)
    for (int c = 0; c < k; c++) M[a][c] = rows[a].dot(rows[c]);
  const std::vector<double> w = solveSmall(M, r);
  Vector s(n);
  s.fillZero();
  for (int a = 0; a < k; a++)
    for (int l = 0; l < n; l++) s[l] += w[a] * rows[a][l];
  if (y != nullptr) *y = w;
  return s;
}

// An orthonormal basis of the complement of the span of the rows (size n each), by modified
// Gram-Schmidt, twice, over the rows and then the unit vectors; a vector whose part
// orthogonal to the basis is below kDependent of its norm is left out.
std::vector<Vector> orthonormalComplement(const std::vector<Vector>& rows, int n) {
  constexpr double kDependent = 1e-10;
  std::vector<Vector> basis;
  auto add = [&](Vector v) {
    const double norm = v.norm2();
    for (int pass = 0; pass < 2; pass++)
      for (const Vector& q : basis) {
        const double d = q.dot(v);
        for (int l = 0; l < n; l++) v[l] -= d * q[l];
      }
    const double rest = v.norm2();
    if (!(rest > kDependent * norm)) return;
    v.scale(1 / rest);
    basis.push_back(v);
  };
  for (const Vector& row : rows) add(row.clone());
  const std::size_t rank = basis.size();
  for (int i = 0; i < n && static_cast<int>(basis.size()) < n; i++) {
    Vector e(n);
    e.fillZero();
    e[i] = 1;
    add(e);
  }
  return std::vector<Vector>(basis.begin() + static_cast<long>(rank), basis.end());
}

// One inequality row a.s >= r of the step s: a bound, a linear constraint or a linearised
// model; slot is its entry in the objective's lambda, activeAtXk whether it holds with
// equality at xk (s = 0) within its tolerance.
struct StepRow {
  Vector a;
  double r;
  int slot;
  bool activeAtXk;
};

// The rows of the box, of the linear constraints and of the linearised inequality models at
// xk (c the models' values, clamped at 0, g their gradients).
std::vector<StepRow> inequalityRows(const ObjectiveFunction* problem, const Vector& xk,
                                    const std::vector<double>& c, const std::vector<Vector>& g) {
  const int n = xk.size();
  const int m = problem->A.lineCount();
  const double tolLC = problem->tolLC;
  std::vector<StepRow> rows;
  for (int i = 0; i < n; i++) {
    if (!(i < problem->bl.size() && problem->bl[i] > -INF)) continue;
    Vector e(n);
    e.fillZero();
    e[i] = 1;
    rows.push_back({e, problem->bl[i] - xk[i], i, xk[i] - problem->bl[i] <= tolLC});
  }
  for (int i = 0; i < n; i++) {
    if (!(i < problem->bu.size() && problem->bu[i] < INF)) continue;
    Vector e(n);
    e.fillZero();
    e[i] = -1;
    rows.push_back({e, xk[i] - problem->bu[i], n + i, problem->bu[i] - xk[i] <= tolLC});
  }
  for (int i = 0; i < m; i++) {
    const double slack = problem->A.lineDot(i, xk) - problem->b[i];
    rows.push_back(
        {problem->A.getLine(i), -slack, 2 * n + i, slack <= tolLC * problem->rowNorm(i)});
  }
  for (std::size_t j = 0; j < c.size(); j++)
    rows.push_back({g[j], -c[j], 2 * n + m + static_cast<int>(j), c[j] <= problem->tolNLC});
  return rows;
}

// The largest t in [0, 1] for which t s satisfies every row that 0 satisfies (a row already
// violated at 0 does not limit t).
double fractionToBoundary(const std::vector<StepRow>& rows, const Vector& s) {
  double t = 1;
  for (const StepRow& row : rows) {
    const double rate = row.a.dot(s);
    if (!(rate < 0)) continue;
    const double slack = maxOf(-row.r, 0.0);
    t = minOf(t, slack / -rate);
  }
  return t;
}

// The tangential problem of the composite step: s = sn + Z t with t in the null space of the
// linearised equalities (Z an orthonormal basis, r columns), so that J s = J sn for every t.
// Each inequality row a.s >= r becomes (Z^T a).t >= r - a.sn; a row that t cannot move
// (Z^T a = 0) is left out. Like LinearisedProblem it is never evaluated: constrainedStep
// reads its rows (as linear constraints, at the point t = 0) and writes their multipliers.
class TangentialProblem : public ObjectiveFunction {
 public:
  TangentialProblem(const ObjectiveFunction* problem, const std::vector<StepRow>& rows,
                    const Matrix& Z, const Vector& sn) {
    std::snprintf(name, sizeof name, "TANGENT");
    const int r = Z.columnCount();
    std::vector<Vector> reduced;
    for (std::size_t i = 0; i < rows.size(); i++) {
      Vector az(r);
      rows[i].a.timesMatrix(az, Z);
      if (!(az.norm2() > 1e-12 * rows[i].a.norm2())) continue;
      reduced.push_back(az);
      kept_.push_back(static_cast<int>(i));
    }
    const int k = static_cast<int>(reduced.size());
    xStart = Vector(r);
    xStart.fillZero();
    bl = Vector(r);
    bu = Vector(r);
    bl.fill(-INF);
    bu.fill(INF);
    A = Matrix(k, r);
    b = Vector(k);
    // At most r rows can be active; the active set to start from is that of the last step,
    // restricted to the rows active at xk (as in LinearisedProblem).
    lambda = Vector(2 * r + k);
    lambda.fillZero();
    int active = 0;
    for (int i = 0; i < k; i++) {
      const StepRow& row = rows[kept_[i]];
      for (int l = 0; l < r; l++) A[i][l] = reduced[i][l];
      b[i] = row.r - row.a.dot(sn);
      const double previous = problem->lambda[row.slot];
      if (previous != 0 && row.activeAtXk && active < r) {
        lambda[2 * r + i] = previous;
        active++;
      }
    }
    isConstrained = 1;
    tolRelLC = problem->tolRelLC;
    maxAbsLC = problem->maxAbsLC;
    tolLC = problem->tolLC;
  }
  double eval(const Vector&, int* errorFlag) override {
    *errorFlag = 1;
    return 0;
  }
  // The multipliers of the step rows, one per row (0 for a row left out), in one pass.
  std::vector<double> multipliers(std::size_t rowCount) const {
    std::vector<double> mu(rowCount, 0.0);
    for (std::size_t l = 0; l < kept_.size(); l++)
      mu[static_cast<std::size_t>(kept_[l])] = lambda[2 * xStart.size() + static_cast<int>(l)];
    return mu;
  }

 private:
  std::vector<int> kept_;
};

// The composite step of a problem with equalities, on the models h_j at xk (values he,
// gradients Je; the Lagrangian Hessian Hl holds their multipliers already):
//  - the normal step sn, the least-norm step onto the linearised equalities, J sn = -h,
//    shortened to kNormalShare delta and to the inequality rows that xk satisfies (then
//    *reachesEqualities is false);
//  - the tangential step Z t, the model H_l minimised over the null space of J within the
//    radius left, sqrt(delta^2 - |sn|^2), subject to the inequality rows (constrainedStep on
//    TangentialProblem);
//  - the multipliers: those of the rows, and for the equalities the least-squares solution
//    of J^T mu = G + H_l s - sum_k lambda_k a_k.
Vector compositeStep(const Matrix& Hl, const Vector& G, double delta, int* info, int maxIter,
                     double* minEig, ObjectiveFunction* objective, double rho,
                     InnerOptimizer runInner, const std::vector<StepRow>& rows,
                     const std::vector<double>& he, const std::vector<Vector>& Je,
                     bool* reachesEqualities) {
  const int n = G.size();
  const int nc = 2 * n + objective->A.lineCount();
  const int nNL = objective->nNLConstraints;
  std::vector<double> minusH(he.size());
  for (std::size_t j = 0; j < he.size(); j++) minusH[j] = -he[j];
  Vector sn = leastNormSolution(Je, minusH, n);
  const double normal = sn.norm2();
  *reachesEqualities = !(normal > kNormalShare * delta);
  if (!*reachesEqualities) sn.scale(kNormalShare * delta / normal);
  const double fraction = fractionToBoundary(rows, sn);
  if (fraction < 1) *reachesEqualities = false;
  sn.scale(fraction);
  if (!sn.isFinite()) return sn;

  const std::vector<Vector> basis = orthonormalComplement(Je, n);
  const int r = static_cast<int>(basis.size());
  Vector s = sn.clone();
  if (minEig != nullptr) *minEig = 0;
  Matrix Z(n, r);
  for (int a = 0; a < r; a++)
    for (int l = 0; l < n; l++) Z[l][a] = basis[a][l];
  TangentialProblem tangential(objective, rows, Z, sn);
  if (r > 0) {
    Vector g0(n);
    Hl.apply(g0, sn);
    g0 += G;
    Vector gz(r);
    g0.timesMatrix(gz, Z);
    Matrix HZ(n, r), ZHZ(r, r);
    Hl.product(HZ, Z);
    Z.transposedProduct(ZHZ, HZ);
    const double radius = std::sqrt(maxOf(delta * delta - sn.sumOfSquares(), 0.0));
    const Vector t = constrainedStep(ZHZ, gz, radius, info, maxIter, minEig, tangential.xStart,
                                     &tangential, rho, runInner);
    if (!t.isFinite()) return t;
    Vector zt(n);
    Z.apply(zt, t);
    s += zt;
  }

  // The multipliers of the rows; the others are 0.
  for (int k = 0; k < nc + nNL; k++) objective->lambda[k] = 0;
  Vector residual(n);
  Hl.apply(residual, s);
  residual += G;
  const std::vector<double> rowMultipliers = tangential.multipliers(rows.size());
  for (std::size_t i = 0; i < rows.size(); i++) {
    const double mu = rowMultipliers[i];
    objective->lambda[rows[i].slot] = mu;
    for (int l = 0; l < n; l++) residual[l] -= mu * rows[i].a[l];
  }
  std::vector<double> Jr(Je.size());
  for (std::size_t j = 0; j < Je.size(); j++) Jr[j] = Je[j].dot(residual);
  std::vector<double> mu;
  leastNormSolution(Je, Jr, n, &mu);
  for (std::size_t j = 0; j < Je.size(); j++)
    objective->lambda[nc + nNL + static_cast<int>(j)] = mu[j];
  return s;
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

  if (objective->nNLEqualities > 0) {
    // The equality models at xk; their multipliers (of either sign) enter the Lagrangian.
    std::vector<double> he;
    std::vector<Vector> Je;
    for (int j = nNL; j < objective->nonLinearCount(); j++) {
      models->constraintModelDerivatives(j, xk, g, Hj);
      // A model that is not finite gives no row (a zero row takes no share in any solve).
      const double h = models->constraintModelAt(j, xk);
      const bool finite = g.isFinite() && std::isfinite(h);
      if (!finite) g.fillZero();
      he.push_back(finite ? h : 0.0);
      Je.push_back(g.clone());
      if (!finite) continue;
      const double mu = objective->lambda[nc + j];
      if (mu != 0 && std::isfinite(mu))
        for (int a = 0; a < n; a++)
          for (int l = 0; l < n; l++) lagrangianHessian[a][l] -= mu * Hj[a][l];
    }
    bool reachesEqualities = true;
    Vector s =
        compositeStep(lagrangianHessian, G, delta, info, maxIter, minEig, objective, rho, runInner,
                      inequalityRows(objective, xk, c, gradients), he, Je, &reachesEqualities);
    if (!s.isFinite()) return s;
    // The correction onto the models: a second-order one where the normal step reaches the
    // linearised equalities. Farther away it jumps onto the models' zero set in one move,
    // from any distance and whatever the radius: measured, that reaches the equalities in
    // fewer evaluations than the normal step's approach within the radius (on the table of
    // tests/equalityConstraintsTest.cpp, 28.5 against 31 evaluations to 1e-6 in median, and
    // HS27 is solved only so). But a trial point that failed there (a function that cannot
    // be evaluated in that region) would be tried again and again: after a failure the main
    // loop halves delta below rho, and from then on only the normal step approaches them.
    if (!reachesEqualities && delta < rho) return s;
    Vector x = xk + s;
    correctOntoModels(x, objective, models);
    return x - xk;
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
