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
// The share of the radius by which a step may cross a row it does not hold before the row
// joins the active set (see crossingTolerance).
constexpr double kCrossingShare = 1e-6;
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
    return -objective->rowSlack(k - 2 * n, x);
  }
  // Rate at which the step s moves towards violation: -a.s, per unit of the gradient a as
  // the violation is.
  double approachRate(int k, const Vector& s) const {
    if (k < n) return -s[k];
    if (k < 2 * n) return s[k - n];
    return -objective->A.lineDot(k - 2 * n, s) / objective->rowNorm(k - 2 * n);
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
class ActiveSetStep {
 public:
  ActiveSetStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig, Vector xk,
                ObjectiveFunction* objective, double rho, InnerOptimizer runInner,
                NonLinearStep nonLinearStep)
      : H_(H),
        G_(G),
        delta_(delta),
        info_(info),
        maxIter_(maxIter),
        minEig_(minEig),
        xk_(xk),
        objective_(objective),
        rho_(rho),
        runInner_(runInner),
        nonLinearStep_(nonLinearStep),
        n_(G.size()),
        m_(objective->A.lineCount()),
        nc_(2 * n_ + m_),
        nNL_(objective->nNLConstraints),
        lambda_(objective->lambda),
        rows_{objective, n_, m_},
        attempts_(nc_),
        c_(nNL_),
        s_(n_),
        gs_(n_),
        Aact_(n_, n_),
        bAct_(n_),
        Q_(n_, n_),
        L_(n_),
        activeIndex_(nc_),
        sBest_(n_) {}

  // The iterations of the active-set method, each a sentence of stages.
  Vector solve() {
    start();
    while (true) {
      if (finished_) return s_;
      finished_ = true;
      collectActiveRows();
      const Vector saved = lambda_.clone();
      if (nA_ >= 1) {
        if (!factorActiveRows()) return stepForDependentRows();
        particularStep();
        if (nA_ < n_) reducedStep();
        updateMultipliers();
      } else {
        fullSpaceStep();
      }
      firstIteration_ = false;
      const Vector xNew = xk_ + s_;
      scanBoxAndLinear(saved, xNew);
      scanNonLinear(xNew);
      keepBestFeasibleStep();
      Vector result;
      if (nextAction(&result)) return result;
    }
  }

 private:
  // The tolerance of the box and linear constraints at xk, whether xk satisfies them, the
  // non-linear set active on entry, the attempt counters; s and c start at 0.
  void start() {
    objective_->updateTolLC(xk_);
    tolLC_ = objective_->tolLC;
    for (int k = 0; k < nc_; k++)
      if (rows_.violation(k, xk_) > tolLC_) feasibleStart_ = false;
    // The active set to start from leaves out the constraints of the last step that lie
    // beyond the radius from xk (active only at a trial point that was not accepted): the
    // particular step would go onto their boundary, out of the trust region. With two such
    // rows of a polygon of 2,000 the step was 0 at every radius and the run stalled 0.09
    // from its answer.
    for (int k = 0; k < nc_; k++)
      if (lambda_[k] != 0 && rows_.violation(k, xk_) < -delta_) lambda_[k] = 0;
    nlActive_ = anyNonZero(lambda_, nc_, nNL_);
    previousNlActive_ = nlActive_;
    sBest_.fillZero();
    resetAttempts();
    c_.fillZero();
    s_.fillZero();
  }

  void resetAttempts() {
    for (int k = 0; k < nc_; k++)
      attempts_[k] = lambda_[k] != 0 ? kDropsIfActiveAtEntry : kDropsIfInactiveAtEntry;
  }

  // Aact, bAct: the active rows, in the order lower bounds, upper bounds, linear constraints,
  // with their right-hand sides at xk; activeIndex maps a row to its constraint.
  void collectActiveRows() {
    nA_ = 0;
    for (int k = 0; k < nc_; k++)
      if (lambda_[k] != 0) nA_++;
    if (nA_ > n_) {
      fatalError(ExitCode::unrecoverable, KeyWait::wait, "strange things happening...\n");
    }
    Aact_.resize(nA_, n_);
    bAct_.resize(nA_);
    int line = 0;
    for (int k = 0; k < nc_; k++) {
      if (lambda_[k] == 0) continue;
      activeIndex_[line] = k;
      bAct_[line] = rows_.writeRow(k, Aact_, line, xk_);
      line++;
    }
  }

  // Aact = L Q^T; false when the rows depend on each other (a zero diagonal element of L).
  // Otherwise Z (the last n - nA columns of Q) and the reduced Hessian Z^T H Z are formed
  // and Q is cut to Y, its first nA columns.
  bool factorActiveRows() {
    Aact_.qrOfTranspose(Q_, L_);
    for (int i = 0; i < nA_; i++)
      if (L_[i][i] == 0) return false;
    if (nA_ < n_) {
      Q_.subMatrixInto(Z_, 0, nA_);
      H_.product(HZ_, Z_);
      Z_.transposedProduct(ZHZ_, HZ_);
      Q_.resize(n_, nA_);
    }
    return true;
  }

  // Dependent active rows. When the constraint activated last made them dependent, it goes
  // and the step of the previous iteration stands. When the active set taken over from the
  // previous call is dependent (for instance both bounds of a variable with bl = bu), no step
  // of this call exists yet: the zero step is returned, and each row that depends on the rows
  // before it leaves the active set, so that the next call starts from independent rows.
  Vector stepForDependentRows() {
    if (toAdd_ >= 0 && !firstIteration_) {
      lambda_[toAdd_] = 0;
      return s_;
    }
    for (int i = 0; i < nA_; i++)
      if (L_[i][i] == 0) lambda_[activeIndex_[i]] = 0;
    s_.resize(n_);
    s_.fillZero();
    return s_;
  }

  // s0 = Y L^-1 bAct, the shortest step onto every active boundary; s starts there.
  void particularStep() {
    Vector w = bAct_.clone();
    L_.forwardSolve(w);
    s0_ = Vector(n_);
    Q_.apply(s0_, w);
    s_ = s0_.clone();
    s0Squared_ = s0_.sumOfSquares();
  }

  // s = s0 + Z sz, sz minimising the reduced model gz.sz + sz.(Z^T H Z) sz / 2, gz =
  // Z^T (H s0 + G), in the ball of the radius sqrt(delta^2 - |s0|^2) left over: the penalty
  // step while non-linear constraints are active, the trust-region solver otherwise (with
  // minEig only when s0 = 0, where the reduced problem is the whole one).
  void reducedStep() {
    Vector g0(n_);
    H_.apply(g0, s0_);
    g0 += G_;
    Vector gz(n_ - nA_);
    g0.timesMatrix(gz, Z_);
    const double r2 = delta_ * delta_ - s0Squared_;
    Vector sz;
    if (nlActive_) {
      if (r2 > 0) {
        sz = nonLinearStepOnNullSpace(nonLinearStep_, objective_, std::sqrt(r2), nc_, Z_, s0_, xk_,
                                      ZHZ_, gz, c_, rho_, runInner_);
        nlActive_ = anyNonZero(lambda_, nc_, nNL_);
      } else {
        sz = zeroStep(n_ - nA_);
        for (int j = 0; j < nNL_; j++) lambda_[nc_ + j] = 0;
      }
      if (minEig_ != nullptr) *minEig_ = 0;
    } else {
      if (s0Squared_ == 0) {
        sz = trustRegionStep(voidPolynomial, Vector::none, delta_, info_, maxIter_, minEig_, gz,
                             ZHZ_);
      } else {
        sz = r2 > 0 ? trustRegionStep(voidPolynomial, Vector::none, std::sqrt(r2), info_, maxIter_,
                                      nullptr, gz, ZHZ_)
                    : zeroStep(n_ - nA_);
        if (minEig_ != nullptr) *minEig_ = 0;
      }
      for (int j = 0; j < nNL_; j++) lambda_[nc_ + j] = 0;
    }
    Vector zsz(n_);
    Z_.apply(zsz, sz);
    s_ += zsz;
  }

  // The multipliers of the active rows from stationarity, H s + G = Aact^T mu, that is
  // mu = L^-T Y^T (H s + G); an exact 0 is written as kActiveZero (still active).
  void updateMultipliers() {
    H_.apply(gs_, s_);
    gs_ += G_;
    Vector mu(nA_);
    Q_.applyTransposed(mu, gs_);
    L_.backSolveTransposed(mu);
    for (int i = 0; i < nA_; i++) lambda_[activeIndex_[i]] = mu[i] == 0 ? kActiveZero : mu[i];
  }

  // No active row: the step of the whole space, from the penalty step while non-linear
  // constraints are active, from the trust-region solver otherwise.
  void fullSpaceStep() {
    if (nlActive_) {
      s_ = nonLinearStepOnNullSpace(nonLinearStep_, objective_, delta_, nc_, Matrix::none,
                                    Vector::none, xk_, H_, G_, c_, rho_, runInner_);
      if (minEig_ != nullptr) *minEig_ = 0;
      nlActive_ = anyNonZero(lambda_, nc_, nNL_);
    } else {
      s_ = trustRegionStep(voidPolynomial, Vector::none, delta_, info_, maxIter_, minEig_,
                           G_.clone(), H_);
      lambda_.fillZero();
    }
    H_.apply(gs_, s_);
    gs_ += G_;
  }

  // The box and linear constraints whose multiplier is now <= 0: one active at the start of
  // the iteration is dropped (its attempt counter decreases; at 0 the method stops); one
  // inactive that xk + s violates is a candidate to add: toAdd the one that the step crosses
  // first (the largest fraction v / d of the step beyond it), mostViolated the most violated.
  void scanBoxAndLinear(const Vector& saved, const Vector& xNew) {
    double maxViolation = -INF, maxFraction = -INF;
    mostViolated_ = -1;
    toAdd_ = -1;
    for (int k = 0; k < nc_; k++) {
      if (lambda_[k] > 0) continue;
      if (saved[k] == 0) {
        const double v = rows_.violation(k, xNew);
        if (v > crossingTolerance(k)) {
          if (v > maxViolation) {
            mostViolated_ = k;
            maxViolation = v;
          }
          const double d = rows_.approachRate(k, s_);
          if (d > 0) {
            const double t = v / d;
            if (t > maxFraction) {
              toAdd_ = k;
              maxFraction = t;
            }
          }
        }
      } else {
        attempts_[k]--;
        lambda_[k] = 0;
        finished_ = false;
        if (attempts_[k] == 0) {
          stop_ = true;
          if (!feasibleStart_) s_.fillZero();
        }
      }
    }
  }

  // The non-linear constraints at xNew, while none is active: c_j <- -c_j(xNew) (the exact
  // path; with modelled constraints the step is sqpStep's, whose linearised problem has none).
  // A failed value says nothing about the constraint and leaves c_j at 0.
  void scanNonLinear(const Vector& xNew) {
    if (previousNlActive_ || nlActive_) return;
    for (int j = 0; j < nNL_; j++) {
      int flag = 0;
      const double cj = objective_->measureNLConstraint(j, xNew, &flag);
      c_[j] = flag == 0 ? -cj : 0;
      if (c_[j] > objective_->tolNLC) nlActive_ = true;
    }
  }

  // How far beyond row k (inactive) xk + s may lie before the step is taken to cross it: what
  // it is beyond at xk already, and kCrossingShare of the radius, up to tolLC. tolLC alone
  // grows with the number of rows (4e-3 for 2,000 rows around the unit disc): the steps of a
  // radius below it crossed every row unseen and were cut back onto the rows before the
  // evaluation, gaining nothing, and the run stalled on the polygon 1.9e-3 from its answer.
  double crossingTolerance(int k) const {
    return minOf(tolLC_, maxOf(rows_.violation(k, xk_), 0.0) + kCrossingShare * delta_);
  }

  // sBest: the feasible step of the lowest G.s + s.Hs seen.
  void keepBestFeasibleStep() {
    if (toAdd_ != -1 || mostViolated_ != -1 || !(previousNlActive_ || !nlActive_)) return;
    const double v = s_.dot(gs_);
    if (v < best_) {
      sBest_ = s_.clone();
      best_ = v;
    }
  }

  // What follows the iteration: true with *result the step when the method ends, false
  // when the next iteration starts (with the constraint to add made active).
  bool nextAction(Vector* result) {
    if (stop_ && (previousNlActive_ || !nlActive_)) {
      *result = delta_ < INF ? sBest_ : s_;
      return true;
    }
    if (toAdd_ == -1) {
      toAdd_ = mostViolated_;
      if (!feasibleStart_) {
        feasibleStart_ = true;
        resetAttempts();
      }
    }
    // A full active set: no further constraint can be added. From an infeasible start the
    // zero step is returned. From a feasible start the vertex s is returned when it violates
    // nothing; when it does (to-add >= 0), the best feasible step seen stands instead (the
    // zero step at worst): a step outside the constraints would cost an evaluation of the
    // objective that the main loop cannot accept.
    if (nA_ == minOf(n_, nc_)) {
      if (!feasibleStart_) s_.fillZero();
      *result = feasibleStart_ && toAdd_ >= 0 ? sBest_ : s_;
      return true;
    }
    if (nlActive_ && !previousNlActive_) {
      finished_ = false;
      toAdd_ = kNonLinearJustActivated;
    }
    previousNlActive_ = nlActive_;
    if (toAdd_ == lastAdded_) {
      *result = s_;
      return true;
    }
    lastAdded_ = toAdd_;
    if (toAdd_ >= 0) {
      finished_ = false;
      lambda_[toAdd_] = kActivated;
    }
    return false;
  }

  static Vector zeroStep(int size) {
    Vector z(size);
    z.fillZero();
    return z;
  }

  // The call's inputs.
  Matrix H_;
  Vector G_;
  const double delta_;
  int* info_;
  const int maxIter_;
  double* minEig_;
  const Vector xk_;
  ObjectiveFunction* objective_;
  const double rho_;
  InnerOptimizer runInner_;
  NonLinearStep nonLinearStep_;
  const int n_, m_, nc_, nNL_;
  // The objective's multipliers (shared storage): the active set and the result.
  Vector lambda_;
  const BoxAndLinear rows_;
  double tolLC_ = 0;
  CharVector attempts_;
  // -c_j(xk + s) from the last scan of the non-linear constraints (0 before any).
  Vector c_;
  // The step, the model gradient H s + G there, the particular step and |s0|^2.
  Vector s_, gs_, s0_;
  double s0Squared_ = 0;
  // The active rows and their factors; Z, H Z and Z^T H Z when nA < n.
  int nA_ = 0;
  Matrix Aact_;
  Vector bAct_;
  Matrix Q_;
  MatrixTriangle L_;
  Matrix Z_, HZ_, ZHZ_;
  IntVector activeIndex_;
  // The best feasible step so far and its value G.s + s.Hs.
  Vector sBest_;
  double best_ = INF;
  bool feasibleStart_ = true;
  bool finished_ = false;
  bool stop_ = false;
  bool firstIteration_ = true;
  bool nlActive_ = false;
  bool previousNlActive_ = false;
  int lastAdded_ = kNoneAddedYet;
  int toAdd_ = 0;
  int mostViolated_ = -1;
};

}  // namespace

Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho,
                       InnerOptimizer runInner) {
  return constrainedStep(H, G, delta, info, maxIter, minEig, xk, objective, rho, runInner,
                         &penaltyStep);
}

Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho, InnerOptimizer runInner,
                       NonLinearStep nonLinearStep) {
  ActiveSetStep step(H, G, delta, info, maxIter, minEig, xk, objective, rho, runInner,
                     nonLinearStep);
  return step.solve();
}

}  // namespace TALMIR
