#include "solvers/constrainedStep.h"

#include <cmath>

#include "diagnostics/diagnostics.h"
#include "model/Polynomial.h"
#include "numeric/IntVector.h"
#include "numeric/MatrixTriangle.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "solvers/trustRegionStep.h"

namespace TALMIR {

namespace {

// Written into a newly activated multiplier: any non-zero value marks the constraint active,
// its true value is computed in the next iteration.
constexpr double kActivated = 1.0;
// Written into an active multiplier whose computed value is exactly 0: it stays active (a
// non-zero entry) and counts as "no longer positive" in the scan, so it is dropped next.
constexpr double kActiveZero = -1e-20;
// How often a constraint may be dropped in one call: once if it was inactive at entry, twice
// if it was active at entry. This is the guard against cycling of the active set.
constexpr signed char kDropsIfActiveAtEntry = 2;
constexpr signed char kDropsIfInactiveAtEntry = 1;
// to-add after the non-linear constraints have just become active: not a constraint index,
// and different from every value last-added can hold, so the loop goes on.
constexpr int kNonLinearJustActivated = -3;
// last-added before any constraint was activated in this call.
constexpr int kNoneAddedYet = -2;

// The box and linear constraints as rows a.s >= r of the step s, k indexing lambda:
//   k < n        lower bound  e_k.s      >= bl_k - xk_k
//   n <= k < 2n  upper bound  -e_i.s     >= xk_i - bu_i    (i = k - n)
//   2n <= k      linear row   A_j.s      >= b_j - A_j.xk   (j = k - 2n)
struct BoxAndLinear {
  ObjectiveFunction* objective;
  int n, m;

  // Violation at the point x: positive when the constraint is violated.
  // Bound vectors shorter than n (bounds never set) count as absent bounds.
  double violation(int k, const Vector& x) const {
    if (k < n) return k < objective->bl.size() ? objective->bl[k] - x[k] : -INF;
    if (k < 2 * n) return k - n < objective->bu.size() ? x[k - n] - objective->bu[k - n] : -INF;
    const int j = k - 2 * n;
    return objective->b[j] - objective->A.lineDot(j, x);
  }
  // Rate at which the step s moves towards violation: -a.s.
  double approachRate(int k, const Vector& s) const {
    if (k < n) return -s[k];
    if (k < 2 * n) return s[k - n];
    return -objective->A.lineDot(k - 2 * n, s);
  }
  // Writes the row a of constraint k into line `line` of Aact and returns its right-hand
  // side at xk.
  double writeRow(int k, Matrix Aact, int line, const Vector& xk) const {
    double* row = Aact[line];
    if (k < 2 * n) {
      for (int i = 0; i < n; i++) row[i] = 0;
      if (k < n) {
        row[k] = 1;
        return objective->bl[k] - xk[k];
      }
      row[k - n] = -1;
      return xk[k - n] - objective->bu[k - n];
    }
    const int j = k - 2 * n;
    Aact.setLines(line, objective->A, j, 1);
    return objective->b[j] - objective->A.lineDot(j, xk);
  }
};

bool anyNonZero(const Vector& v, int start, int count) {
  for (int i = start; i < start + count; i++)
    if (v[i] != 0) return true;
  return false;
}

// The non-linear step on the null space: xBase = xk + s0 (xk when there is no s0), and the
// multipliers lambdaNL = (the nNL multipliers of the non-linear constraints, 0 for the
// trust-region constraint). The trust-region entry starts at 0 in every call: it belongs to
// this one step and its final value is not kept. The nNL multipliers are copied back.
Vector nonLinearStepOnNullSpace(NonLinearStep nonLinearStep, ObjectiveFunction* objective,
                                double radius, int nc, const Matrix& Z, const Vector& s0,
                                const Vector& xk, const Matrix& reducedH, const Vector& reducedG,
                                const Vector& c, double rho, InnerOptimizer runInner) {
  const int nNL = objective->nNLConstraints;
  Vector lambdaNL(nNL + 1);
  lambdaNL.fillZero();
  for (int j = 0; j < nNL; j++) lambdaNL[j] = objective->lambda[nc + j];
  const Vector xBase = s0 == Vector::none ? xk.clone() : xk + s0;
  Vector y =
      nonLinearStep(objective, radius, lambdaNL, Z, xBase, reducedH, reducedG, c, rho, runInner);
  for (int j = 0; j < nNL; j++) objective->lambda[nc + j] = lambdaNL[j];
  return y;
}

}  // namespace

Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho,
                       InnerOptimizer runInner) {
  return constrainedStep(H, G, delta, info, maxIter, minEig, xk, objective, rho, runInner,
                         &penaltyStep);
}

// Primal active-set method. In each iteration the active rows Aact s = bAct (the box and
// linear constraints whose multiplier is non-zero) are factorised as Aact = L Q^T
// (qrOfTranspose), Q = (Y | Z): Y spans the row space, Z the null space. The step is
//   s = s0 + Z sz,  s0 = Y L^-1 bAct (on every active boundary),
// with sz minimising the reduced model gz.sz + sz.(Z^T H Z)sz/2, gz = Z^T (H s0 + G), in the
// ball of radius sqrt(delta^2 - |s0|^2) (trustRegionStep, or the penalty step when non-linear
// constraints are active). The multipliers solve the stationarity condition
//   H s + G = Aact^T mu  <=>  L^T mu = Y^T (H s + G);
// a constraint whose multiplier is not positive is dropped, and the first constraint met
// along s is added.
//
// The loop ends: every iteration either returns, adds a constraint not added just before
// (step ends when to-add repeats), or drops one; drops are bounded by the attempt counters
// (at most 2 per constraint, stop when one reaches 0), and the active set is at most
// min(n, 2n + m) rows (a full set returns). So there are at most (2n + m) (drops) times
// min(n, 2n + m) + 1 (additions between drops) iterations, plus one for the non-linear
// constraints becoming active.
Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho, InnerOptimizer runInner,
                       NonLinearStep nonLinearStep) {
  const int n = G.size();
  const int m = objective->A.lineCount();
  const int nc = 2 * n + m;
  const int nNL = objective->nNLConstraints;
  Vector lambda = objective->lambda;
  const BoxAndLinear rows{objective, n, m};

  objective->updateTolLC(xk);
  const double tolLC = objective->tolLC;

  bool feasibleStart = true;
  for (int k = 0; k < nc; k++)
    if (rows.violation(k, xk) > tolLC) feasibleStart = false;

  bool nlActive = anyNonZero(lambda, nc, nNL);
  bool previousNlActive = nlActive;

  Vector sBest(n);
  sBest.fillZero();
  double best = INF;
  CharVector attempts(nc);
  auto resetAttempts = [&]() {
    for (int k = 0; k < nc; k++)
      attempts[k] = lambda[k] != 0 ? kDropsIfActiveAtEntry : kDropsIfInactiveAtEntry;
  };
  resetAttempts();
  int lastAdded = kNoneAddedYet;
  int toAdd = 0;
  bool finished = false;
  bool stop = false;
  bool firstIteration = true;

  Vector c(nNL);
  c.fillZero();
  Vector s(n);
  s.fillZero();
  Vector gs(n);
  Matrix Aact(n, n);
  Vector bAct(n);
  Matrix Q(n, n);
  MatrixTriangle L(n);
  Matrix Z, HZ, ZHZ;
  IntVector activeIndex(nc);

  while (true) {
    if (finished) return s;
    finished = true;

    // Active rows, in the order lower bounds, upper bounds, linear constraints.
    int nA = 0;
    for (int k = 0; k < nc; k++)
      if (lambda[k] != 0) nA++;
    if (nA > n) {
      fatalError(ExitCode::unrecoverable, KeyWait::wait, "strange things happening...\n");
    }
    Aact.resize(nA, n);
    bAct.resize(nA);
    {
      int line = 0;
      for (int k = 0; k < nc; k++) {
        if (lambda[k] == 0) continue;
        activeIndex[line] = k;
        bAct[line] = rows.writeRow(k, Aact, line, xk);
        line++;
      }
    }
    const Vector saved = lambda.clone();

    if (nA >= 1) {
      Aact.qrOfTranspose(Q, L);
      bool dependent = false;
      for (int i = 0; i < nA; i++)
        if (L[i][i] == 0) dependent = true;
      if (dependent) {
        if (toAdd >= 0 && !firstIteration) {
          // The constraint activated last made the active rows dependent: it goes, and the
          // step of the previous iteration stands.
          lambda[toAdd] = 0;
          return s;
        }
        // The active set taken over from the previous call is dependent (for instance both
        // bounds of a variable with bl = bu). No step of this call exists yet: the zero step
        // is returned, and each row that depends on the rows before it (a zero diagonal
        // element of L) leaves the active set, so that the next call starts from independent
        // rows.
        for (int i = 0; i < nA; i++)
          if (L[i][i] == 0) lambda[activeIndex[i]] = 0;
        s.resize(n);
        s.fillZero();
        return s;
      }

      if (nA < n) {
        Q.subMatrixInto(Z, 0, nA);
        H.product(HZ, Z);
        Z.transposedProduct(ZHZ, HZ);
        Q.resize(n, nA);
      }

      // s0 = Y L^-1 bAct
      Vector w = bAct.clone();
      L.forwardSolve(w);
      Vector s0(n);
      Q.apply(s0, w);
      s = s0.clone();
      const double s0Squared = s0.sumOfSquares();

      if (nA < n) {
        Vector g0(n);
        H.apply(g0, s0);
        g0 += G;
        Vector gz(n - nA);
        g0.timesMatrix(gz, Z);
        Vector sz;
        if (nlActive) {
          const double r2 = delta * delta - s0Squared;
          if (r2 > 0) {
            sz = nonLinearStepOnNullSpace(nonLinearStep, objective, std::sqrt(r2), nc, Z, s0, xk,
                                          ZHZ, gz, c, rho, runInner);
            nlActive = anyNonZero(lambda, nc, nNL);
          } else {
            sz = Vector(n - nA);
            sz.fillZero();
            for (int j = 0; j < nNL; j++) lambda[nc + j] = 0;
          }
          if (minEig != nullptr) *minEig = 0;
        } else {
          if (s0Squared == 0) {
            sz = trustRegionStep(voidPolynomial, Vector::none, delta, info, maxIter, minEig, gz,
                                 ZHZ);
          } else {
            const double r2 = delta * delta - s0Squared;
            if (r2 > 0) {
              sz = trustRegionStep(voidPolynomial, Vector::none, std::sqrt(r2), info, maxIter,
                                   nullptr, gz, ZHZ);
            } else {
              sz = Vector(n - nA);
              sz.fillZero();
            }
            if (minEig != nullptr) *minEig = 0;
          }
          for (int j = 0; j < nNL; j++) lambda[nc + j] = 0;
        }
        Vector zsz(n);
        Z.apply(zsz, sz);
        s += zsz;
      }

      // mu = L^-T Y^T (H s + G)
      H.apply(gs, s);
      gs += G;
      Vector mu(nA);
      Q.applyTransposed(mu, gs);
      L.backSolveTransposed(mu);
      for (int i = 0; i < nA; i++) lambda[activeIndex[i]] = mu[i] == 0 ? kActiveZero : mu[i];
    } else {
      if (nlActive) {
        s = nonLinearStepOnNullSpace(nonLinearStep, objective, delta, nc, Matrix::none,
                                     Vector::none, xk, H, G, c, rho, runInner);
        if (minEig != nullptr) *minEig = 0;
        nlActive = anyNonZero(lambda, nc, nNL);
      } else {
        s = trustRegionStep(voidPolynomial, Vector::none, delta, info, maxIter, minEig, G.clone(),
                            H);
        lambda.fillZero();
      }
      H.apply(gs, s);
      gs += G;
    }
    firstIteration = false;

    const Vector xNew = xk + s;

    // Scan of the box and linear constraints whose multiplier is now <= 0.
    double maxViol = -INF, maxT = -INF;
    int mostViolated = -1;
    toAdd = -1;
    for (int k = 0; k < nc; k++) {
      if (lambda[k] > 0) continue;
      if (saved[k] == 0) {
        const double v = rows.violation(k, xNew);
        if (v > tolLC) {
          if (v > maxViol) {
            mostViolated = k;
            maxViol = v;
          }
          // t: the fraction of the step that lies beyond the constraint.
          const double d = rows.approachRate(k, s);
          if (d > 0) {
            const double t = v / d;
            if (t > maxT) {
              toAdd = k;
              maxT = t;
            }
          }
        }
      } else {
        attempts[k]--;
        lambda[k] = 0;
        finished = false;
        if (attempts[k] == 0) {
          stop = true;
          if (!feasibleStart) s.fillZero();
        }
      }
    }

    // Non-linear constraints at xNew, while none is active: c_j <- -c_j(xNew). A failed
    // evaluation (flag, or a value that is not finite) says nothing about the constraint and
    // leaves c_j at 0.
    if (!previousNlActive && !nlActive) {
      for (int j = 0; j < nNL; j++) {
        int flag = 0;
        const double cj = objective->stepNLConstraint(j, xNew, &flag);
        c[j] = flag == 0 ? -cj : 0;
        if (c[j] > objective->tolNLC) nlActive = true;
      }
    }

    if (toAdd == -1 && mostViolated == -1 && (previousNlActive || !nlActive)) {
      const double v = s.dot(gs);  // G.s + s.Hs
      if (v < best) {
        sBest = s.clone();
        best = v;
      }
    }

    if (stop && (previousNlActive || !nlActive)) return delta < INF ? sBest : s;

    if (toAdd == -1) {
      toAdd = mostViolated;
      maxT = maxViol;
      if (!feasibleStart) {
        feasibleStart = true;
        resetAttempts();
      }
    }

    // A full active set: no further constraint can be added. From an infeasible start the
    // zero step is returned. From a feasible start the vertex s is returned when it violates
    // nothing; when it does (to-add >= 0), the best feasible step seen stands instead (the
    // zero step at worst): a step outside the constraints would cost an evaluation of the
    // objective that the main loop cannot accept.
    if (nA == minOf(n, nc)) {
      if (!feasibleStart) {
        s.fillZero();
        return s;
      }
      return toAdd >= 0 ? sBest : s;
    }

    if (nlActive && !previousNlActive) {
      finished = false;
      toAdd = kNonLinearJustActivated;
    }
    previousNlActive = nlActive;

    if (toAdd == lastAdded) return s;
    lastAdded = toAdd;
    if (toAdd >= 0) {
      finished = false;
      lambda[toAdd] = kActivated;
    }
  }
}

}  // namespace TALMIR
