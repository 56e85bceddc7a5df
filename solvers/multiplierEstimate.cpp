#include "solvers/multiplierEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numeric/leastSquares.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A constraint within this many sampling radii (times its gradient's norm) of its boundary at
// the solution counts as active.
constexpr double kActiveRadii = 10;
// Written into an active multiplier that is exactly 0: still marks the constraint active.
constexpr double kActiveZero = -1e-20;
}  // namespace

void estimateMultipliers(ObjectiveFunction* objective, const Vector& x, const Vector& g,
                         const std::vector<Vector>& nlGradients, double rho) {
  const int n = x.size();
  const int m = objective->A.lineCount();
  const int nNL = objective->nNLConstraints;
  const int nEq = objective->nNLEqualities;
  Vector lambda = objective->lambda;
  if (lambda.size() != 2 * n + m + nNL + nEq) return;

  std::vector<Vector> columns;
  std::vector<int> slots;
  std::vector<char> onBoundary;
  auto consider = [&](int k, double value, const Vector& gradient, double tolerance) {
    const double reach = tolerance + kActiveRadii * rho * gradient.norm2();
    const bool active = lambda[k] != 0 || value <= reach;
    lambda[k] = 0;
    if (!active || !gradient.isFinite()) return;
    columns.push_back(gradient);
    slots.push_back(k);
    onBoundary.push_back(value <= reach ? 1 : 0);
  };
  const double tolLC = objective->tolLC;
  for (int i = 0; i < n; i++) {
    Vector e(n);
    e.fillZero();
    e[i] = 1;
    if (i < objective->bl.size() && objective->bl[i] > -INF)
      consider(i, x[i] - objective->bl[i], e, tolLC);
    else
      lambda[i] = 0;
  }
  for (int i = 0; i < n; i++) {
    Vector e(n);
    e.fillZero();
    e[i] = -1;
    if (i < objective->bu.size() && objective->bu[i] < INF)
      consider(n + i, objective->bu[i] - x[i], e, tolLC);
    else
      lambda[n + i] = 0;
  }
  for (int i = 0; i < m; i++)
    consider(2 * n + i, objective->A.lineDot(i, x) - objective->b[i], objective->A.getLine(i),
             tolLC * objective->rowNorm(i));
  const ConstraintRecord::Entry& c = objective->nlConstraintsAt(x);
  for (int j = 0; j < nNL && j < static_cast<int>(nlGradients.size()); j++) {
    const double value = c.flags[j] == 0 ? c.values[j] : INF;
    consider(2 * n + m + j, value, nlGradients[j], objective->tolNLC);
  }

  // An equality is always active and its multiplier has either sign: it enters with the two
  // columns grad h_j and -grad h_j (mu_j = the share of the first minus that of the second;
  // the second depends on the first, so at most one of them takes a share).
  const std::size_t inequalityColumns = columns.size();
  std::vector<int> equalitySlots;
  for (int j = nNL; j < nNL + nEq && j < static_cast<int>(nlGradients.size()); j++) {
    const int k = 2 * n + m + j;
    lambda[k] = 0;
    if (!nlGradients[j].isFinite()) continue;
    Vector minus = nlGradients[j].clone();
    minus.scale(-1);
    columns.push_back(nlGradients[j]);
    columns.push_back(minus);
    equalitySlots.push_back(k);
  }

  const std::vector<double> mu = nonNegativeLeastSquares(columns, g);
  for (std::size_t l = 0; l < slots.size(); l++) {
    if (mu[l] > 0)
      lambda[slots[l]] = mu[l];
    else if (onBoundary[l])
      lambda[slots[l]] = kActiveZero;
  }
  for (std::size_t e = 0; e < equalitySlots.size(); e++) {
    const double value = mu[inequalityColumns + 2 * e] - mu[inequalityColumns + 2 * e + 1];
    lambda[equalitySlots[e]] = value != 0 ? value : kActiveZero;
  }
}

}  // namespace TALMIR

namespace TALMIR {

namespace {

// The fit at the solution refits a quadratic: n + n(n+1)/2 unknowns, a least-squares problem
// of about twice that many points, for every function; beyond 20 variables the first phase
// never builds the full design either (modelSize.h growingSetCapacity), and the models stay.
constexpr int kLargestRefitDimension = 20;
// A pivot of the fit's triangle below this share of the largest leaves the points unable to
// fix a quadratic (scaled to unit radius).
constexpr double kSmallestPivotShare = 1e-6;
// What a difference misses the record by within this share of the values' size (|phi| and
// |grad m| r over the points) is rounding, and does not count.
constexpr double kRoundingShare = 1e-8;
// The fit replaces a model only where its largest miss (beyond rounding, per cube of the
// distance) is at most this share of the model's.
constexpr double kClearlyBetter = 0.1;

// Whether a and b are the same point, bit for bit (as the record finds its points).
bool samePoint(const Vector& a, const Vector& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

// A point closer to x than this share of 1 + |x| carries only the rounding of its values.
constexpr double kSmallestSeparation = 1e-10;

// A successful evaluation of the record, with f and every constraint known there.
struct RecordPoint {
  Vector y;
  double distance;
  std::vector<double> values;  // f, then the constraints
};

// The successful evaluations of the record (objective->data) other than x whose f and
// constraint values are all known and finite, each point once, nearest to x first; *atX
// receives the values at x itself (empty when x is not in the record).
std::vector<RecordPoint> recordAround(ObjectiveFunction* objective, const Vector& x,
                                      std::vector<double>* atX) {
  const int n = x.size();
  const int count = maxOf(objective->nonLinearCount(), 0);
  const Matrix& data = objective->data;
  std::vector<RecordPoint> points;
  atX->clear();
  if (data.columnCount() < n + 2) return points;
  for (int i = 0; i < data.lineCount(); i++) {
    const double* line = data[i];
    if (line[n + 1] != 0 || !std::isfinite(line[n])) continue;
    Vector y(n);
    for (int k = 0; k < n; k++) y[k] = line[k];
    std::vector<double> values{line[n]};
    if (count > 0) {
      const ConstraintRecord::Entry* entry = objective->recordedConstraintsAt(y);
      if (entry == nullptr) continue;
      bool usable = true;
      for (int j = 0; j < count && usable; j++)
        usable = entry->flags[j] == 0 && std::isfinite(entry->values[j]);
      if (!usable) continue;
      values.insert(values.end(), entry->values.begin(), entry->values.begin() + count);
    }
    const double distance = (y - x).norm2();
    if (samePoint(y, x)) *atX = values;
    if (!(distance > kSmallestSeparation * (1 + x.normInf()))) continue;
    points.push_back({y, distance, values});
  }
  std::stable_sort(points.begin(), points.end(), [](const RecordPoint& a, const RecordPoint& b) {
    return a.distance < b.distance;
  });
  // A point evaluated twice is one point: keep its first line.
  std::vector<RecordPoint> distinct;
  for (const RecordPoint& p : points) {
    bool seen = false;
    for (std::size_t k = distinct.size(); k-- > 0 && distinct[k].distance == p.distance;)
      seen = seen || samePoint(distinct[k].y, p.y);
    if (!seen) distinct.push_back(p);
  }
  return distinct;
}

// The row of the quadratic's unknowns at u = (y - x) / r: u_i, then u_i u_j (i < j) and
// u_i^2 / 2, so that phi(y) - phi(x) = (r g) . u + u' (r^2 H) u / 2.
std::vector<double> quadraticRow(const Vector& u) {
  const int n = u.size();
  std::vector<double> row(u.size());
  for (int i = 0; i < n; i++) row[i] = u[i];
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) row.push_back(i == j ? 0.5 * u[i] * u[i] : u[i] * u[j]);
  return row;
}

// Householder QR of the K x p design (K >= p), applied to the right-hand sides as it goes:
// min ||D a - b||_2 for every b. Returns false when a pivot falls below kSmallestPivotShare
// of the largest (the points do not fix the quadratic).
bool leastSquaresFit(std::vector<std::vector<double>> D, std::vector<std::vector<double>>* rhs,
                     std::vector<std::vector<double>>* solutions) {
  const int K = static_cast<int>(D.size());
  const int p = static_cast<int>(D[0].size());
  std::vector<double> pivots(p);
  for (int c = 0; c < p; c++) {
    double norm = 0;
    for (int i = c; i < K; i++) norm += D[i][c] * D[i][c];
    norm = std::sqrt(norm);
    if (norm == 0) return false;
    const double alpha = D[c][c] > 0 ? -norm : norm;
    std::vector<double> v(K, 0.0);
    for (int i = c; i < K; i++) v[i] = D[i][c];
    v[c] -= alpha;
    double vv = 0;
    for (int i = c; i < K; i++) vv += v[i] * v[i];
    auto reflect = [&](auto get) {
      double dot = 0;
      for (int i = c; i < K; i++) dot += v[i] * get(i);
      const double factor = 2 * dot / vv;
      for (int i = c; i < K; i++) get(i) -= factor * v[i];
    };
    for (int col = c; col < p; col++) reflect([&](int i) -> double& { return D[i][col]; });
    for (std::vector<double>& b : *rhs) reflect([&](int i) -> double& { return b[i]; });
    pivots[c] = absValue(D[c][c]);
  }
  const double largest = *std::max_element(pivots.begin(), pivots.end());
  for (double pivot : pivots)
    if (!(pivot > kSmallestPivotShare * largest)) return false;
  solutions->clear();
  for (const std::vector<double>& b : *rhs) {
    std::vector<double> a(p);
    for (int c = p - 1; c >= 0; c--) {
      double s = b[c];
      for (int col = c + 1; col < p; col++) s -= D[c][col] * a[col];
      a[c] = s / D[c][c];
    }
    solutions->push_back(a);
  }
  return true;
}

// d' H d / 2 + G . d: what the model's difference from x predicts at x + d.
double modelDifference(const ModelAtSolution& m, const Vector& d) {
  const int n = d.size();
  double value = 0;
  for (int i = 0; i < n; i++) {
    double Hd = 0;
    for (int j = 0; j < n; j++) Hd += m.hessian[i][j] * d[j];
    value += d[i] * (m.gradient[i] + 0.5 * Hd);
  }
  return value;
}

}  // namespace

std::vector<Vector> gradientsJudgedOnTheRecord(ObjectiveFunction* objective, const Vector& x,
                                               const std::vector<ModelAtSolution>& models) {
  std::vector<Vector> gradients;
  for (const ModelAtSolution& m : models) gradients.push_back(m.gradient.clone());
  const int n = x.size();
  const int functions = static_cast<int>(models.size());
  if (n > kLargestRefitDimension || functions != 1 + maxOf(objective->nonLinearCount(), 0))
    return gradients;
  std::vector<double> atX;
  const std::vector<RecordPoint> record = recordAround(objective, x, &atX);
  const int unknowns = n + n * (n + 1) / 2;
  if (atX.empty() || static_cast<int>(record.size()) < unknowns) return gradients;

  // The nearest points that fix a quadratic: one and a half times as many as it has
  // unknowns, n more while they do not, up to twice as many.
  std::vector<std::vector<double>> solutions, rhs;
  int K = minOf(unknowns + unknowns / 2, static_cast<int>(record.size()));
  double r = 0;
  for (;; K = minOf(K + n, static_cast<int>(record.size()))) {
    r = record[K - 1].distance;
    std::vector<std::vector<double>> D;
    for (int i = 0; i < K; i++) {
      Vector u = record[i].y - x;
      u.scale(1 / r);
      D.push_back(quadraticRow(u));
    }
    rhs.assign(functions, std::vector<double>(K));
    for (int f = 0; f < functions; f++)
      for (int i = 0; i < K; i++) rhs[f][i] = record[i].values[f] - atX[f];
    std::vector<std::vector<double>> b = rhs;
    if (leastSquaresFit(D, &b, &solutions)) break;
    if (K >= static_cast<int>(record.size()) || K >= 2 * unknowns) return gradients;
  }

  for (int f = 0; f < functions; f++) {
    const ModelAtSolution& m = models[f];
    if (!m.gradient.isFinite()) continue;
    // phi(y_i) - phi(x) against the model's and the fit's differences, each miss beyond
    // rounding per cube of the distance (what a quadratic right at x misses by grows so).
    double size = absValue(atX[f]);
    for (int i = 0; i < K; i++) size = maxOf(size, absValue(record[i].values[f]));
    size = maxOf(size, m.gradient.norm2() * r);
    const double rounding = kRoundingShare * size;
    double modelMiss = 0, fitMiss = 0;
    for (int i = 0; i < K; i++) {
      const Vector d = record[i].y - x;
      Vector u = d.clone();
      u.scale(1 / r);
      const std::vector<double> row = quadraticRow(u);
      double fitted = 0;
      for (int c = 0; c < unknowns; c++) fitted += row[c] * solutions[f][c];
      const double cube = record[i].distance * record[i].distance * record[i].distance;
      const double missed = absValue(rhs[f][i] - modelDifference(m, d));
      modelMiss = maxOf(modelMiss, maxOf(missed - rounding, 0.0) / cube);
      fitMiss = maxOf(fitMiss, maxOf(absValue(rhs[f][i] - fitted) - rounding, 0.0) / cube);
    }
    if (!(modelMiss > 0) || !(fitMiss <= kClearlyBetter * modelMiss)) continue;
    for (int i = 0; i < n; i++) gradients[f][i] = solutions[f][i] / r;
  }
  return gradients;
}

}  // namespace TALMIR
