#include "solvers/penaltyStep.h"

#include <cassert>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"
#include "objective/PenaltyFunction.h"

namespace TALMIR {

namespace {

// The passes end when no multiplier moved by more than this, relative to 1 + |lambda|.
constexpr double kMultiplierSettled = 1e-6;
// Iteration budget of each inner run.
constexpr int kInnerIterations = 1000;
// Passes with a pass value t above this run the inner optimizer (t = 0, -1, ..., -8: nine
// runs); later passes, while no feasible point is known, try random points instead.
constexpr int kLastInnerRunPass = -8;
// The pass value at which the random restarts give up (the 401st pass).
constexpr int kGiveUpPass = -400;
// Factor of the weight of a constraint whose violation exceeds a quarter of the previous
// pass's worst violation.
constexpr double kWeightGrowth = 10;
constexpr double kWeightTrigger = 0.25;
// The inner runs start at rho / sqrt(2) of the outer run, within [1e-4, 0.1] (the reduced
// problem lives in a ball of radius delta >= rho), and end seven decades lower, at 1e-8 at
// least.
constexpr double kInnerRhoStartFactor = 0.707;
constexpr double kInnerRhoStartMin = 1e-4;
constexpr double kInnerRhoStartMax = 0.1;
constexpr double kInnerRhoEndFactor = 1e-7;
constexpr double kInnerRhoEndMin = 1e-8;
// Growth of the inner starting radius after an inner run that could not build its model.
constexpr double kRhoStartGrowth = 10;

// Raises the verbosity threshold so that an inner run prints nothing, and sets it back to 0
// when the run ends, also when it ends through a fatal exit (which would otherwise leave
// every later message of the process silenced).
class QuietInnerRun {
 public:
  QuietInnerRun() { setVerbosityLevel(2); }
  ~QuietInnerRun() { setVerbosityLevel(0); }
  QuietInnerRun(const QuietInnerRun&) = delete;
  QuietInnerRun& operator=(const QuietInnerRun&) = delete;
};

int quietRun(InnerOptimizer runInner, double rhoStart, double rhoEnd, PenaltyFunction* penalty) {
  QuietInnerRun quiet;
  return runInner(rhoStart, rhoEnd, kInnerIterations, penalty, nullptr);
}

// Evaluates the penalty at y directly (nothing recorded), which leaves c_j(y) in
// penalty->constraintValues. Returns false when a constraint could not be evaluated there;
// the values are then unknown and y must not be taken for feasible.
bool measureConstraintsAt(PenaltyFunction* penalty, const Vector& y) {
  int flag = 0;
  penalty->eval(y, &flag);
  return flag == 0;
}

// min(0, min_j c_j): minus the worst violation, 0 when every constraint holds.
double worstViolation(const Vector& c) {
  double l = 0;
  for (int j = 0; j < c.size(); j++) l = minOf(l, c[j]);
  return l;
}

// Method of multipliers on
//   min_y G.y + y.(H y)  subject to  c_j(xBase + Z y) >= 0 (j < nNL),  delta^2 - |y|^2 >= 0,
// each inner problem min_y P(y) (the augmented Lagrangian of PenaltyFunction) solved by a
// complete run of the optimizer. After each inner optimum J, with c_j = c_j(J):
//   r_j <- 10 r_j            when min(c_j, 0) < l / 4 (l: minus the previous worst violation),
//   l   <- min(0, min_j c_j),
//   lambda_j <- max(lambda_j - r_j c_j, 0).
// The passes end at the first pass whose point satisfies every constraint within tolNLC.
// Every loop is bounded: at most 9 inner runs (plus kPenaltyModelRetries repeats of runs
// that build no model), and at most 401 passes in all.
class PenaltyPasses {
 public:
  PenaltyPasses(ObjectiveFunction* problem, double delta, Vector lambdaNL, Matrix Z, Vector xBase,
                Matrix H, Vector G, Vector c, double rho, InnerOptimizer runInner)
      : problem_(problem),
        delta_(delta),
        nNL_(problem->nNLConstraints),
        k_(G.size()),
        G_(G),
        lambdaNL_(trustRegionEntryAtZero(lambdaNL, problem->nNLConstraints)),
        r_(nNL_ + 1),
        lambdaPrev_(nNL_ + 1),
        p_(k_),
        tolLambda_(halvedNorm(lambdaNL_)),
        penalty_(r_, problem, delta, lambdaNL_, Z, xBase, H, G),
        cj_(penalty_.constraintValues),
        runInner_(runInner),
        rhoStart_(maxOf(kInnerRhoStartMin, minOf(kInnerRhoStartMax, kInnerRhoStartFactor * rho))),
        rhoEnd_(maxOf(kInnerRhoEndFactor * rhoStart_, kInnerRhoEndMin)) {
    r_.fill(1.0);
    lambdaPrev_.fill(INF);
    problem->initTolNLC(c, delta);
  }

  // The passes: an inner run (the first nine) or a random point (later, while no feasible
  // point is known), then the test of the point found.
  Vector run() {
    int counter = 1;
    while (true) {
      const int read = counter--;
      if (!(read > 0 || best_ == INF)) break;
      const int t = counter;
      Vector J;
      bool measured = false;
      const bool restart = t < kLastInnerRunPass && best_ == INF;
      if (restart ? !randomPoint(t, &J, &measured) : !innerOptimum(&J, &measured)) {
        messagePrintf(1, "O\n");
        // Without a feasible point p is the zero step: the step has nothing to offer.
        if (best_ == INF) problem_->penaltyStepGiveUps++;
        return p_;
      }
      if (acceptPoint(J, measured)) break;
      lambdaPrev_ = lambdaNL_.clone();
      penalty_.xStart = J.clone();
    }
    messagePrintf(1, "#\n");
    return p_;
  }

 private:
  // lambdaNL holds the multipliers of the nNL constraints followed by the entry of the
  // trust-region constraint. That entry belongs to this step alone: it starts every step at
  // 0, whatever the caller's vector holds there (a value left over in a work vector would
  // otherwise become, halved, the starting multiplier of the trust region), and the caller
  // reads only the first nNL entries back. The multipliers start at half their values.
  static Vector trustRegionEntryAtZero(Vector lambdaNL, int nNL) {
    assert(lambdaNL.size() == nNL + 1 && "multipliers need the trust-region entry");
    if (lambdaNL.size() < nNL + 1) {
      const int given = lambdaNL.size();
      lambdaNL.resize(nNL + 1);
      lambdaNL.fillZero(given);
    }
    lambdaNL[nNL] = 0;
    lambdaNL.scale(0.5);
    return lambdaNL;
  }

  // tolLambda = (|lambda| + 1) 1e-6, of the halved multipliers.
  static double halvedNorm(const Vector& lambdaNL) {
    return (lambdaNL.norm2() + 1) * kMultiplierSettled;
  }

  // Random restart: J_i = (xi_i - 0.5) min(delta, |G_i|), xi_i uniform in [0, 1), and its
  // constraint values; no weight or multiplier update. False at the pass that gives up.
  bool randomPoint(int t, Vector* J, bool* measured) {
    *J = Vector(k_);
    for (int i = 0; i < k_; i++) (*J)[i] = (randomUniform() - 0.5) * minOf(delta_, absValue(G_[i]));
    penalty_.xBest = *J;
    if (t == kGiveUpPass) return false;
    *measured = measureConstraintsAt(&penalty_, *J);
    if (*measured) l_ = worstViolation(cj_);
    return true;
  }

  // An inner run to the optimum J of the augmented Lagrangian, then the updates of the
  // weights and multipliers from its constraint values. A run that builds no model is
  // repeated with a tenfold starting radius; the enlarged radius stays for the later passes,
  // so the repeats are counted over the whole step. False when the repeats are spent.
  bool innerOptimum(Vector* J, bool* measured) {
    while (quietRun(runInner_, rhoStart_, rhoEnd_, &penalty_) != 0) {
      if (modelRetries_ == kPenaltyModelRetries) return false;
      modelRetries_++;
      rhoStart_ *= kRhoStartGrowth;
    }
    *J = penalty_.xBest;
    assert(J->size() == k_ && "an inner run writes its best point");
    *measured = measureConstraintsAt(&penalty_, *J);
    // The weights and multipliers are updated from known constraint values only.
    if (*measured) updateWeightsAndMultipliers();
    return true;
  }

  //   r_j <- 10 r_j when min(c_j, 0) < l / 4;  l <- min(0, min_j c_j);
  //   lambda_j <- max(lambda_j - r_j c_j, 0).
  void updateWeightsAndMultipliers() {
    for (int j = 0; j <= nNL_; j++)
      if (minOf(cj_[j], 0.0) < kWeightTrigger * l_) r_[j] *= kWeightGrowth;
    l_ = worstViolation(cj_);
    for (int j = 0; j <= nNL_; j++) lambdaNL_[j] = maxOf(lambdaNL_[j] - r_[j] * cj_[j], 0.0);
  }

  // A point whose constraints all hold within tolNLC becomes the step when its value is the
  // lowest so far; the passes end when the multipliers are all 0 or have settled (true).
  bool acceptPoint(const Vector& J, bool measured) {
    if (!(measured && -l_ <= problem_->tolNLC)) {
      messagePrintf(1, "-");
      return false;
    }
    if (best_ > penalty_.valueBest) {
      best_ = penalty_.valueBest;
      p_ = J.clone();
    }
    if (lambdaNL_.normInf() <= 0) return true;
    if (lambdaPrev_.distanceInf(lambdaNL_) < tolLambda_) return true;
    messagePrintf(1, "+");
    return false;
  }

  ObjectiveFunction* problem_;
  const double delta_;
  const int nNL_, k_;
  Vector G_;
  // The multipliers (shared with the caller and the penalty objective), the weights r, the
  // multipliers of the previous pass.
  Vector lambdaNL_, r_, lambdaPrev_;
  // The step so far (zero until a feasible point is found) and its penalty value.
  Vector p_;
  double best_ = INF;
  // l: minus the worst violation of the last pass.
  double l_ = -INF;
  const double tolLambda_;
  PenaltyFunction penalty_;
  // The constraint values of the penalty objective's last evaluation.
  const Vector cj_;
  InnerOptimizer runInner_;
  double rhoStart_;
  const double rhoEnd_;
  int modelRetries_ = 0;
};

}  // namespace

Vector penaltyStep(ObjectiveFunction* problem, double delta, Vector lambdaNL, Matrix Z,
                   Vector xBase, Matrix H, Vector G, Vector c, double rho,
                   InnerOptimizer runInner) {
  PenaltyPasses passes(problem, delta, lambdaNL, Z, xBase, H, G, c, rho, runInner);
  return passes.run();
}

}  // namespace TALMIR
