#include "solvers/multiplierEstimate.h"

#include <cmath>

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
