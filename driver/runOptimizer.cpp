#include "driver/runOptimizer.h"

#include <cassert>
#include <cmath>

#include "diagnostics/diagnostics.h"
#include "driver/computeStep.h"
#include "model/InterPolynomial.h"
#include "model/MultInd.h"
#include "model/maximizeInBall.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/utilities.h"
#include "solvers/restoreFeasibility.h"

namespace TALMIR {

namespace {

bool allFinite(const Vector& v) {
  for (int i = 0; i < v.size(); i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Iteration cap handed to the step solvers.
constexpr int kStepIterationCap = 1000;
// A model-improvement point whose evaluation fails is retried at half the distance from the
// best point; after this many halvings (the point is then within rho / 2^20, about a millionth
// of rho, of the best point and can no longer help the geometry) the run gives up.
constexpr int kMaxImprovementHalvings = 20;
// The ratio given to a step that neither was predicted to decrease the model nor decreased
// f: any value in the lowest band (ratio <= 0.1) shrinks delta the same way.
constexpr double kFailedRatio = -1;
// The error-bound threshold of the validity test needs an estimate built from this many
// error-bound updates at least.
constexpr int kMinErrorUpdates = 10;

enum class Stage { head, modelImprovement, rhoReduction, finalStep, finish };

// One run of the trust-region method, from the first pass through the head of the loop to the
// write-back. Two radii are kept apart: rho, the sampling distance at which the interpolation
// set stays well poised (it only decreases), and delta, the trust-region radius of the steps.
// All points but x and the solution are in model coordinates, relative to model.basePoint.
class OptimizerRun {
 public:
  OptimizerRun(InterPolynomial& model, double rho, double rhoEnd, int niter,
               ObjectiveFunction* objective, double* target)
      : model_(model),
        objective_(objective),
        target_(target),
        n_(objective->dim()),
        niter_(niter),
        rho_(rho),
        rhoEnd_(rhoEnd),
        delta_(rho),
        normD_(rhoEnd + 1),
        k_(model.bestIndex),
        fo_(model.pointValues[model.bestIndex]) {}

  int run() {
    Stage stage = Stage::head;
    for (;;) {
      switch (stage) {
        case Stage::head:
          stage = trustRegionPass();
          break;
        case Stage::modelImprovement:
          stage = improveModel();
          break;
        case Stage::rhoReduction:
          stage = reduceRho();
          break;
        case Stage::finalStep:
          takeFinalStep();
          return writeBack();
        case Stage::finish:
          finishEarly();
          return writeBack();
      }
    }
  }

 private:
  // The best interpolation point x_k; shares the model's storage of points[k].
  Vector bestPoint() const { return model_.points[k_]; }

  // fnew = f(x), recorded with its error flag; a point evaluated before with success is
  // answered from the record.
  double evaluate(const Vector& x, int* flag) { return objective_->evaluate(x, flag); }

  // One pass of the trust-region iteration, from the head of the loop.
  Stage trustRegionPass() {
    // niter <= 0 sets no limit (and is never decremented, so it cannot wrap around).
    if (niter_ > 0 && --niter_ == 0) return Stage::finish;
    if (objective_->isConstrained != 0 &&
        checkStandstill(bestPoint(), model_.basePoint, rhoEnd_, objective_) ==
            StandstillAnswer::stopRun) {
      return Stage::finish;
    }
    if (target_ != nullptr && *target_ >= fo_ &&
        objective_->isFeasible(bestPoint() + model_.basePoint)) {
      return Stage::finish;
    }
    messagePrintf(1, "Best Value Objective=%e (nfe=%i)\n", fo_, objective_->getNFE());

    int info = 0;
    Vector s = computeStep(model_, k_, delta_, &info, kStepIterationCap, &minEig_, model_.basePoint,
                           objective_, rho_);
    normD_ = minOf(s.norm2(), delta_);
    d_ = bestPoint() + s;
    // predRed = fo - q(d), with fo taken into the constant coefficient for accuracy.
    predRed_ = -model_.evaluateMinus(d_, fo_);

    // Short steps and steps that promise less than the noise are not worth an evaluation,
    // unless the model has just been improved.
    if (normD_ < 0.5 * rho_ && !freshModel_) {
      pendingStep_ = true;
      return Stage::modelImprovement;
    }
    const double noise = 0.5 * maxOf((1 + objective_->noiseRelative) * objective_->noiseAbsolute,
                                     absValue(fo_) * objective_->noiseRelative);
    if (noise > predRed_ && !freshModel_) {
      pendingStep_ = true;
      return Stage::modelImprovement;
    }
    freshModel_ = false;
    pendingStep_ = false;

    int flag = 0;
    const double fnew = evaluate(d_ + model_.basePoint, &flag);
    if (flag != 0) {
      // A failed evaluation changes neither fo, nor k, nor the interpolation set.
      delta_ *= 0.5;
      return 2 * rho_ > normD_ ? Stage::modelImprovement : Stage::head;
    }

    // Trust-region update from ratio = actual / predicted reduction. A step the model gave
    // no decrease for (predRed <= 0, evaluated because the model was just improved) that
    // does not improve fo either is a failure of the model: (fo - fnew) / predRed would be
    // positive (or 0/0) for it and could count as a success, growing delta around a point
    // that the model cannot improve on, pass after pass.
    const bool noDecreaseAtAll = predRed_ <= 0 && !(fnew < fo_);
    const double ratio = noDecreaseAtAll ? kFailedRatio : (fo_ - fnew) / predRed_;
    if (ratio <= 0.1) {
      delta_ = 0.5 * normD_;
    } else if (ratio < 0.7) {
      delta_ = maxOf(0.5 * delta_, normD_);
    } else {
      delta_ = maxOf(rho_ + normD_, maxOf(1.25 * normD_, delta_));
    }
    if (delta_ < 1.5 * rho_) delta_ = rho_;

    // The point that leaves for d: any point when d is the new best (distances from d), any
    // point but x_k otherwise (distances from x_k).
    double dist = 0;
    int t;
    bool improved;
    if (fnew < fo_) {
      t = model_.findPointToReplace(-1, rho_, d_, &dist);
      if (t == -1) {
        t = k_;
      } else {
        k_ = t;
      }
      fo_ = fnew;
      improved = true;
    } else {
      t = model_.findPointToReplace(k_, rho_, d_, &dist);
      improved = false;
    }
    if (t < 0) {
      model_.updateErrorBound(d_, fnew);
      return Stage::modelImprovement;
    }
    const bool keepSet =
        objective_->isConstrained != 0 && !improved && predRed_ <= 0 && normD_ >= rho_;
    if (!keepSet) model_.replacePoint(t, d_, fnew);

    if (improved || dist > 2 * rho_ || normD_ >= 2 * rho_) return Stage::head;
    return Stage::modelImprovement;
  }

  // Repairs the geometry of the interpolation set when the model is not valid around x_k.
  Stage improveModel() {
    freshModel_ = true;
    // Error-bound threshold: only for short steps, and only once the estimate of the error
    // bound rests on enough updates.
    double bound = 0;
    if (normD_ < 0.5 * rho_) {
      bound = 0.5 * square(rho_) * minEig_;
      if (model_.errorUpdates < kMinErrorUpdates) bound = 0;
    }

    int t = model_.findImprovingPoint(d_, k_, bound, rho_);
    // A point that is not finite (the Lagrange polynomials of a set squeezed to a tiny rho
    // can overflow) is never evaluated: the model counts as good enough at this rho.
    if (t >= 0 && !allFinite(d_)) t = -1;
    if (t < 0) {
      if (normD_ > rho_ && predRed_ >= 0) return Stage::head;
      return Stage::rhoReduction;
    }

    // d holds the new position of point t.
    Vector x = d_ + model_.basePoint;
    int flag = 0;
    double fnew = evaluate(x, &flag);
    if (flag != 0) {
      // Retry along the maximiser of |L_t| in balls of halved radius around x_k.
      const Vector xk = bestPoint();
      Vector g(n_);
      Matrix H(n_, n_);
      model_.lagrange[t].gradientAndHessianAt(xk, g, H);
      double r = rho_;
      int halvings = 0;
      while (flag != 0) {
        if (halvings == kMaxImprovementHalvings) {
          fatalError(ExitCode::unrecoverable, KeyWait::noWait,
                     "Unable to improve the model: the evaluation of the Obj. Funct. failed at "
                     "%i points, down to a distance of %e from the best point.\n",
                     halvings + 1, r);
        }
        halvings++;
        r *= 0.5;
        // maximizeInBall returned a step for the same g at the radius rho inside
        // findImprovingPoint, and the gradient test does not depend on the radius.
        Vector step = maximizeInBall(g, H, r);
        assert(step.size() == n_);
        d_ = xk + step;
        x = d_ + model_.basePoint;
        fnew = evaluate(x, &flag);
      }
    }
    model_.replacePoint(t, d_, fnew);
    if (fnew < fo_ && objective_->isFeasible(x)) {
      k_ = t;
      fo_ = fnew;
    }
    return Stage::head;
  }

  Stage reduceRho() {
    messagePrintf(1, "rho=%e; fo=%e; NF=%i\n", rho_, fo_, objective_->getNFE());
    if (rhoEnd_ >= rho_) return Stage::finalStep;
    double rhoNew;
    if (16 * rhoEnd_ > rho_) {
      rhoNew = rhoEnd_;
    } else if (250 * rhoEnd_ > rho_) {
      rhoNew = std::sqrt(rho_ * rhoEnd_);
    } else {
      rhoNew = 0.1 * rho_;
    }
    delta_ = maxOf(0.5 * rho_, rhoNew);
    rho_ = rhoNew;
    // x_k becomes the origin of the model's coordinates: the handle shares the storage of
    // points[k], which the translation sets to zero last.
    model_.translate(bestPoint());
    return Stage::head;
  }

  // End through the rho reduction: a step left unevaluated as too short is tried once more
  // and becomes the solution only when it succeeds and is strictly better than fo.
  void takeFinalStep() {
    if (pendingStep_) {
      Vector x = d_ + model_.basePoint;
      int flag = 0;
      const double fnew = evaluate(x, &flag);
      if (flag == 0 && fnew < fo_) {
        fo_ = fnew;
        solution_ = x;
        model_.gradientAndHessianAt(d_, g_, H_);
        return;
      }
    }
    solutionAtBestPoint();
  }

  // End through the iteration budget, the target or the standstill check.
  void finishEarly() {
    if (target_ != nullptr) *target_ = rho_;
    solutionAtBestPoint();
  }

  void solutionAtBestPoint() {
    const Vector xk = bestPoint();
    solution_ = xk + model_.basePoint;
    model_.gradientAndHessianAt(xk, g_, H_);
  }

  int writeBack() {
    messagePrintf(1, "rho=%e; fo=%e; NF=%i\n", rho_, fo_, objective_->getNFE());
    objective_->valueBest = fo_;
    objective_->xBest = solution_;
    objective_->finalize(g_, H_);
    if ((objective_->flags & 1) == 0) objective_->data.setLineCount(0);
    objective_->setStatus(2);
    return 0;
  }

  InterPolynomial& model_;
  ObjectiveFunction* objective_;
  double* target_;
  const int n_;
  int niter_;
  double rho_;
  const double rhoEnd_;
  double delta_;
  // Length of the last step, capped at delta.
  double normD_;
  // Index of the best interpolation point x_k and its value.
  int k_;
  double fo_;
  // Trial point, relative to the base point.
  Vector d_;
  // Predicted reduction fo - q(d) of the last step.
  double predRed_ = 0;
  // Curvature estimate of the last step (least eigenvalue of the model Hessian, or 0).
  double minEig_ = 0;
  // True at the start and after every model-improvement stage: the next step is evaluated
  // even when it is short.
  bool freshModel_ = true;
  // The last trial step was rejected unevaluated (too short or below the noise).
  bool pendingStep_ = false;
  // The solution (objective's coordinates) and the model's gradient and Hessian there.
  Vector solution_;
  Vector g_;
  Matrix H_;
};

}  // namespace

void settleStartPoint(ObjectiveFunction* objective, double* rho) {
  if (objective->takeStartFromRecord()) return;
  objective->updateTolLC(objective->xStart);
  Vector y = restoreFeasibility(objective->xStart, objective, rho, &runOptimizer);
  objective->evaluateStartPoint(y);
}

int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target) {
  objective->setStatus(0);
  objective->startRun();
  rhoStart = maxOf(rhoStart, rhoEnd);
  const unsigned n = static_cast<unsigned>(objective->dim());
  initLambda(objective);
  multIndCache.lookup(n, 1);
  multIndCache.lookup(n, 2);
  // The feasibility restoration of an infeasible start may shrink rhoStart.
  settleStartPoint(objective, &rhoStart);
  objective->setStatus(1);

  const double rho = rhoStart;
  InterPolynomial model(2, rho, objective->data, objective);
  if (!model.hasBasis()) {
    messagePrintf(1, "cannot construct lagrange basis.\n");
    return 1;
  }
  messagePrintf(1, "init part 1 finished.\n");
  // Room for a second initialisation phase (offering the recorded evaluations near the base
  // point to the error-bound estimate); it is deliberately empty and leaves the model as built.
  messagePrintf(1, "init part 2 finished.\n");
  messagePrintf(1, "init finished.\n");

  OptimizerRun run(model, rho, rhoEnd, niter, objective, target);
  return run.run();
}

}  // namespace TALMIR
