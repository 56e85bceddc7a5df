#include "driver/runOptimizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/computeStep.h"
#include "driver/passProgress.h"
#include "driver/runMonitor.h"
#include "driver/trustRegionSchedule.h"
#include "model/InterPolynomial.h"
#include "model/MultInd.h"
#include "model/maximizeInBall.h"
#include "model/maximizeInBallAndRegion.h"
#include "model/modelSize.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/leastSquares.h"
#include "numeric/utilities.h"
#include "objective/FixedVariablesOF.h"
#include "objective/problemBox.h"
#include "solvers/multiplierEstimate.h"
#include "solvers/restoreFeasibility.h"
#include "solvers/trustRegionStep.h"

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
// f: any value in the lowest band (ratio <= kPoorRatio) shrinks delta the same way.
constexpr double kFailedRatio = -1;
// The error-bound threshold of the validity test needs an estimate built from this many
// error-bound updates at least.
constexpr int kMinErrorUpdates = 10;
// A trial step that is not finite (or whose predicted reduction is not) is a failed step of
// the method; after this many in a row, with the geometry repaired and rho reduced between
// them, the model cannot give a step any more and the run stops.
constexpr int kMaxInvalidSteps = 5;
// A step shorter than this many rho is not worth an evaluation unless the model has just been
// improved (the model is then improved first, or rho reduced).
constexpr double kShortStep = 0.5;
// After a step, the model is improved only when neither the step nor the point it replaced
// reached this many rho from x_k (a far point or a long step says the set moves anyway).
constexpr double kFarStep = 2;
// A failed trial step x_k + s is followed by probes x_k + s_i e_i of this many of its
// largest coordinates at most, to find the one that fails alone (see learnFromFailedStep).
constexpr int kMaxFailureProbes = 3;
// A failed point within this fraction of the distance from x_k to a learnt face counts as on
// the face.
constexpr double kFaceSlack = 1e-6;
// Failed evaluations within this many rho of the answer show a face of the region where the
// objective fails, through the answer (faceFollowed).
constexpr double kFaceReach = 10;
// The failures near the answer that show a face to faceFollowed's probes.
constexpr int kFaceFailures = 2;
// The probes of faceFollowed step inward by these fractions of their length along the face,
// one after the other until one is better.
constexpr double kProbeInward[] = {0.01, 0.3};
// A failed evaluation near the answer on the side of ascent of the plane orthogonal to the
// model's gradient, by more than this sine of the angle, shows a face the steps did not follow.
constexpr double kFaceTilt = 1e-3;
// At the end of a run held by a face (faceDirectionShown), a recorded evaluation rules out a
// tilt of the face when this residual of the fit of -u by the cone of the evaluations'
// directions (unit vectors) is not exceeded.
constexpr double kRuledOutResidual = 1e-6;
// The face survey of the first phase (surveyFace): the tangents of the angles above the plane
// orthogonal to the model's gradient between which its probes search, by bisection of their
// logarithm until they lie within kSurveyBracket of each other; a face tilted by less than
// the smallest is not followed.
constexpr double kSurveyTangentMin = 1e-5;
constexpr double kSurveyTangentMax = 1;
constexpr double kSurveyBracket = 4;
// The doublings of the line through a survey's better point (extendSurvey): 2^20 times the
// survey's distance is beyond any face it follows at this rho, and an f unbounded below along
// the line would otherwise cost a call per doubling until the point overflows (about 1,000).
constexpr int kMaxSurveyDoublings = 20;
// The surveys that may move x_k at one rho (each one moves it to a better point).
constexpr int kMaxSurveysPerRho = 20;
// The weight of the violation in the merit that ranks evaluated points (ranksBefore), in units
// of the largest multiplier: above 1, so that the merit is exact.
constexpr double kMeritMultiplierFactor = 2;

// The error floor of errorFloor, in units of rounding of fo.
constexpr double kErrorFloorUlps = 1e4;
// The share of f's scale up to which the model's slope along a step of rhoStart shows a
// minimiser at the end of a run (modelShowsStationarity). On the dozen Moré-Wild problems of
// make bench-quick the ends through rhoend measure at most 1e-7.
constexpr double kStationaryShare = 1e-3;
// The first phase's model counts as valid at rho once this many points per variable (and
// one) lie within kFarStep rho of x_k (with 2, an earlier form of the rule took a bounded
// quadratic of 40 variables 656 evaluations instead of 363, to the same answer).
constexpr int kValidNearPoints = 1;
// The share of f's scale below which the reduction a short step of the first phase promises,
// and the model's error at its last geometry point, are negligible (see trustRegionPass). At
// 1e-8 a minimal surface of 36 variables ended 5.8e-6 above its minimum (its short steps
// were a crawl along a valley); at 1e-12 a bounded quadratic of 40 variables took 591
// evaluations instead of 294.
constexpr double kNegligibleShare = 1e-10;
// A round of several points adds steps of other radii only to a step that reached this share
// of delta: a shorter step is the model's own minimiser, and steps of other radii beside it
// did not pay (on the More-Wild problems with q = 8, 0.79 of them solved within 10 (n+1)
// rounds at tau = 1e-5 instead of 0.74, for 29,592 evaluations in all instead of 29,537).
constexpr double kOnTheBoundary = 0.99;
// At a reduction of rho in the first phase, the points farther than this many rho from x_k
// leave the set.
constexpr double kGrowthReach = 10;

enum class Stage { head, modelImprovement, rhoReduction, finalStep, finish, stop };

// One run of the trust-region method, from the first pass through the head of the loop to the
// write-back. Two radii are kept apart: rho, the sampling distance at which the interpolation
// set stays well poised (it only decreases), and delta, the trust-region radius of the steps.
// All points but x and the solution are in model coordinates, relative to model.basePoint.
class OptimizerRun {
 public:
  OptimizerRun(InterPolynomial& model, double rho, double rhoEnd, int niter,
               ObjectiveFunction* objective, double* target, RunMonitor* monitor,
               const RunSettings& settings)
      : model_(model),
        rhoStart_(rho),
        objective_(objective),
        region_(problemRegion(objective)),
        box_(problemBox(objective)),
        stepBox_(box_),
        stepRegion_(region_),
        target_(target),
        monitor_(monitor),
        settings_(settings),
        n_(objective->dim()),
        niter_(niter),
        rho_(rho),
        rhoEnd_(rhoEnd),
        delta_(rho),
        normD_(rhoEnd + 1),
        k_(model.bestIndex),
        fo_(model.pointValues[model.bestIndex]),
        lagrangeAtD_(model.fullCount),
        progress_(model.fullCount, 0, fo_, rho) {
    // x_k is the base point of the first model (points[bestIndex] = 0), evaluated as it is.
    violationK_ = violationAt(model.basePoint);
    fStart_ = fo_;
  }

  int run() {
    Stage stage = Stage::head;
    for (;;) {
      switch (stage) {
        case Stage::head:
          // Head entry j (from 0) follows j completed passes; entry 0 follows the model's
          // construction.
          headEntries_++;
          if (headEntries_ > 1 && progress_.passEnded(calls_, fo_, rho_)) {
            messagePrintf(1,
                          "No progress in %i passes at rho=%e (no call of the objective, no "
                          "better value): rho is reduced.\n",
                          progress_.bound() + 1, rho_);
            // No pass starts here: the entry after the reduction is the one that counts.
            headEntries_--;
            stage = Stage::rhoReduction;
            break;
          }
          if (monitor_ != nullptr &&
              monitor_->afterIteration(progress(bestPoint() + model_.basePoint))) {
            end_ = RunEnd::monitorStop;
            stage = Stage::finish;
            break;
          }
          stage = trustRegionPass();
          break;
        case Stage::modelImprovement:
          stage = improveModel();
          break;
        case Stage::rhoReduction:
          stage = reduceRho();
          break;
        case Stage::finalStep:
          // The pass that reduced rho to its end is complete.
          headEntries_++;
          end_ = RunEnd::rhoEnd;
          takeFinalStep();
          if (!modelShowsStationarity()) end_ = RunEnd::notStationary;
          return writeBack();
        case Stage::finish:
          finishEarly();
          return writeBack();
        case Stage::stop:
          solutionAtBestPoint();
          return writeBack();
      }
    }
  }

 private:
  // The best interpolation point x_k; shares the model's storage of points[k].
  Vector bestPoint() const { return model_.points[k_]; }

  // fnew = f(x), recorded with its error flag; a point evaluated before with success is
  // answered from the record, any other request is a call (counted in calls_). The callers hand
  // finite points only; a point that is not finite would be a fault of the method and is refused
  // without a call, as a failed evaluation that is not recorded.
  // Bounds are hard: a point off a bound by rounding (x = base point + d) is put back on it,
  // and x becomes the point evaluated, so that the caller asks the records (constraint values,
  // feasibility) about the very point the user's functions saw.
  double evaluate(Vector& x, int* flag) {
    assert(x.isFinite());
    if (!x.isFinite()) {
      *flag = 1;
      return INF;
    }
    if (region_.isRestricted() && !region_.contains(x)) {
      x = x.clone();
      region_.projectInto(x);
    }
    const int answersBefore = objective_->recordAnswers;
    const double f = objective_->evaluate(x, flag);
    if (objective_->recordAnswers == answersBefore) {
      calls_++;
      failuresInARow_ = *flag != 0 ? failuresInARow_ + 1 : 0;
    }
    if (*flag != 0) {
      sawFailure_ = true;
      failedPoints_.push_back(x.clone());
    }
    return f;
  }

  // Ends the run early, at its best point, for the reason `end`. The message that says why
  // has been printed with failurePrintf (a summary-only display shows it too).
  Stage stopEarly(RunEnd end) {
    end_ = end;
    return Stage::stop;
  }

  // With models of the non-linear constraints (not the exact path), the steps are computed
  // on the models and every decision on an evaluated point is taken on its true values.
  bool judgedOnTrueValues() const { return settings_.stepsOnModels(*objective_); }

  bool hasEqualities() const { return objective_->nNLEqualities > 0; }

  // Whether evaluated points are ranked by the merit of ranksBefore: for every problem of the
  // user with constraints, except on the exact path (the design's ranking by f). The penalty
  // step's auxiliary objective, whose box only bounds its search, keeps the ranking by f.
  bool rankedByMerit() const {
    return judgedOnTrueValues() || (objective_->isConstrained != 0 && objective_->hardBounds &&
                                    !settings_.exactConstraints);
  }

  // Whether the evaluated point x (objective's coordinates) may become x_k: on the exact path
  // every step satisfies the constraints by construction; with modelled constraints only a
  // point that satisfies them all, measured (from the record: no call), competes on f. This
  // is the feasible-only rule: x_k is feasible from the start (the restoration) to the end,
  // so the solution is always the best feasible point of the set.
  // Equalities have no interior: no start and no step lies on them before the steps bring
  // the points there, so the rule holds the points to the bounds, the linear constraints and
  // the inequalities only; |h_j| enters the violation of the merit, which ranks the points
  // (see ranksBefore and meritRatio) and brings x_k onto the equalities.
  bool isAcceptable(const Vector& x) {
    return !judgedOnTrueValues() || objective_->isFeasibleApartFromEqualities(x);
  }

  // sum_k max(0, -c_k(x)) over the bounds, the linear and the non-linear inequalities, plus
  // sum_j |h_j(x)| over the equalities, at the evaluated point x (objective's coordinates;
  // the non-linear ones from the record, no call); 0 unless the points are ranked by the merit
  // (rankedByMerit).
  double violationAt(const Vector& x) {
    if (!rankedByMerit()) return 0;
    double v = 0;
    const ObjectiveFunction& o = *objective_;
    for (int i = 0; i < x.size(); i++) {
      if (i < o.bl.size()) v += maxOf(0.0, o.bl[i] - x[i]);
      if (i < o.bu.size()) v += maxOf(0.0, x[i] - o.bu[i]);
    }
    for (int i = 0; i < o.A.lineCount(); i++) v += maxOf(0.0, o.b[i] - o.A.lineDot(i, x));
    if (o.nonLinearCount() <= 0) return v;
    const ConstraintRecord::Entry& c = objective_->nlConstraintsAt(x);
    // A constraint that failed at x is violated by an unknown amount: INF, as isFeasible
    // counts it (maxOf(0, -NaN) would have counted a NaN as satisfied).
    auto measured = [&](int j) { return c.flags[j] == 0 && std::isfinite(c.values[j]); };
    for (int j = 0; j < o.nNLConstraints; j++) v += measured(j) ? maxOf(0.0, -c.values[j]) : INF;
    for (int j = o.nNLConstraints; j < o.nonLinearCount(); j++)
      v += measured(j) ? absValue(c.values[j]) : INF;
    return v;
  }

  // Whether a point that satisfies the constraints within their tolerances, of value f and
  // violation v, ranks before x_k: by f alone without constraints (or on the exact path);
  // with them by the exact penalty f + mu v, mu twice the largest multiplier met so far in the
  // run (it never decreases, as the weight of an exact penalty must not). Within the
  // tolerances a point just outside an active constraint has a lower f than any point on it,
  // by about its multiplier times the violation; by f alone such points would win and let
  // x_k drift along the boundary (by the square root of the tolerance), and the answer would
  // lie outside the constraints by the tolerance. With mu above every multiplier the merit is
  // least at the constrained minimiser itself.
  bool ranksBefore(double f, double v) {
    if (!rankedByMerit()) return f < fo_;
    raiseMeritWeight();
    const double merit = f + meritWeight_ * v;
    const double meritK = fo_ + meritWeight_ * violationK_;
    // With equalities, a tie of the merits (mu = 0 while every multiplier is, f flat along the
    // equalities) goes to the point closer to them.
    if (hasEqualities() && merit == meritK) return v < violationK_;
    return merit < meritK;
  }

  // mu := max(mu, 2 |lambda_k|) over the multipliers of the last step (those of the
  // equalities have either sign).
  void raiseMeritWeight() {
    const Vector& lambda = objective_->lambda;
    const int firstEquality = lambda.size() - objective_->nNLEqualities;
    for (int k = 0; k < lambda.size(); k++) {
      const double size = k < firstEquality ? lambda[k] : absValue(lambda[k]);
      if (std::isfinite(size)) meritWeight_ = maxOf(meritWeight_, kMeritMultiplierFactor * size);
    }
  }

  // With equalities, the reduction of the merit f + mu v that the models predict for the trial
  // point d (model coordinates): fo - q(d) + mu (vm(x_k) - vm(d)), vm(x) = sum_j |m_j(x)| over
  // the equality models. A step that brings the models closer to the equalities at the price
  // of f raises mu first (as the weight of an exact penalty may), until its predicted merit
  // reduction is at least half of mu times the reduction of vm: each step toward the equalities
  // then promises a lower merit, and the ratio of meritRatio judges it on true values.
  double predictedMeritReduction(double predictedReduction) {
    raiseMeritWeight();
    const double drop = equalityModelViolation(bestPoint()) - equalityModelViolation(d_);
    predictedDrop_ = drop;
    if (drop > 0 && predictedReduction < 0)
      meritWeight_ = maxOf(meritWeight_, -2 * predictedReduction / drop);
    return predictedReduction + meritWeight_ * drop;
  }

  double equalityModelViolation(const Vector& d) const {
    double v = 0;
    for (int j = objective_->nNLConstraints; j < model_.constraintCount; j++)
      v += absValue(model_.constraintModels[j](d));
    return v;
  }

  // The ratio of the actual to the predicted reduction that updates delta: of f, or of the
  // merit with equalities (predRed then holds the merit's prediction). A point that the
  // feasible-only rule refuses, or that lowers f but not the merit (see ranksBefore), is no
  // success; a step the model gave no decrease for (predRed <= 0, evaluated because the model
  // was just improved) that does not improve fo either is a failure of the model: the ratio
  // would be positive (or 0/0) for it and could count as a success, growing delta around a
  // point that the model cannot improve on, pass after pass.
  double stepRatio(double fnew, double violationNew, bool feasibleNew, bool betterNew) const {
    if (hasEqualities()) {
      if (!feasibleNew) return kFailedRatio;
      // mu = 0 and a model flat along the step: the ratio of the violations' reductions.
      if (predRed_ == 0 && meritWeight_ == 0 && predictedDrop_ > 0)
        return fnew <= fo_ ? (violationK_ - violationNew) / predictedDrop_ : kFailedRatio;
      const double actual = fo_ + meritWeight_ * violationK_ - (fnew + meritWeight_ * violationNew);
      if (predRed_ <= 0 && !(actual > 0)) return kFailedRatio;
      return actual / predRed_;
    }
    const bool noDecreaseAtAll = predRed_ <= 0 && !(fnew < fo_);
    const bool lowerButWorse = fnew < fo_ && !betterNew;
    return noDecreaseAtAll || !feasibleNew || lowerButWorse ? kFailedRatio
                                                            : (fo_ - fnew) / predRed_;
  }

  // The constraint values at the evaluated point x (objective's coordinates), from the
  // record, for the upkeep of the constraint models; null without non-linear constraints.
  const double* constraintValuesAt(const Vector& x) {
    if (objective_->nonLinearCount() <= 0) return nullptr;
    const ConstraintRecord::Entry& entry = objective_->nlConstraintsAt(x);
    constraintValues_ = entry.values;
    // A point whose constraints failed is never a successful evaluation (it never reaches
    // the upkeep); a value that is not finite could only come from a record handed in.
    for (double& c : constraintValues_)
      if (!std::isfinite(c)) c = 0;
    return constraintValues_.data();
  }

  // The multipliers at the solution from the models: the gradients of the constraint models
  // and of q at the solution, judged against the record (a set not poised around the
  // solution leaves models that interpolate their points with wrong gradients; see
  // gradientsJudgedOnTheRecord), non-negative least squares over the active constraints.
  void multipliersFromModels() {
    const Vector xk = solution_ - model_.basePoint;
    std::vector<ModelAtSolution> models{{g_, H_}};
    for (int j = 0; j < model_.constraintCount; j++) {
      Vector G(n_);
      Matrix H(n_, n_);
      model_.constraintModels[j].gradientAndHessianAt(xk, G, H);
      models.push_back({G, H});
    }
    std::vector<Vector> gradients = gradientsJudgedOnTheRecord(objective_, solution_, models);
    const Vector g = gradients[0];
    gradients.erase(gradients.begin());
    estimateMultipliers(objective_, solution_, g, gradients, rho_);
  }

  bool modelIsFinite() const {
    const double* c = model_.coefficients();
    for (unsigned i = 0; i < model_.count(); i++)
      if (!std::isfinite(c[i])) return false;
    return true;
  }

  // The smallest useful rho: kRhoFloorUlps units of the last place of the largest coordinate
  // of the best point, or of rhoStart when that is larger.
  double rhoFloor() const {
    const Vector x = bestPoint() + model_.basePoint;
    return kRhoFloorUlps * std::numeric_limits<double>::epsilon() * maxOf(x.normInf(), rhoStart_);
  }

  // The full design that ends as the first phase does (not the first phase itself) has its
  // error bound watch the constraint models too, weighted by twice the largest multiplier of
  // a non-linear constraint at the last step (InterPolynomial::constraintErrorWeight). With
  // the merit weight instead, the largest multiplier of the run so far, the problems with
  // equalities whose multipliers vanish at the answer resampled their set at every rho
  // (HS48, HS50, HS51: 474 evaluations until the runs stop instead of 210; HS47 503 instead
  // of 766, 3,660 in all on the table instead of 3,539).
  void watchConstraintModels() {
    if (!model_.roundingAwareErrorBound || model_.roundingLevelChanges) return;
    const Vector& lambda = objective_->lambda;
    double largest = 0;
    for (int k = lambda.size() - objective_->nonLinearCount(); k < lambda.size(); k++)
      if (k >= 0 && std::isfinite(lambda[k])) largest = maxOf(largest, absValue(lambda[k]));
    model_.constraintErrorWeight = kMeritMultiplierFactor * largest;
  }

  // A full design the caller asked for (or an inner run's) keeps the end of a run it always
  // had: its standstill check only counts (see RunSettings::fullDesignEndsWhenDone).
  StandstillRule standstillRule() const {
    return model_.roundingAwareErrorBound ? StandstillRule::stopAtZero : StandstillRule::countOnly;
  }

  // One pass of the trust-region iteration, from the head of the loop.
  Stage trustRegionPass() {
    // niter <= 0 sets no limit (and is never decremented, so it cannot wrap around).
    if (niter_ > 0 && --niter_ == 0) {
      end_ = RunEnd::iterationLimit;
      return Stage::finish;
    }
    if (objective_->isConstrained != 0 &&
        checkStandstill(bestPoint(), model_.basePoint, rhoEnd_, objective_, standstillRule(),
                        rho_) == StandstillAnswer::stopRun) {
      end_ = RunEnd::standstill;
      return Stage::finish;
    }
    if (target_ != nullptr && *target_ >= fo_ &&
        objective_->isFeasible(bestPoint() + model_.basePoint)) {
      end_ = RunEnd::target;
      return Stage::finish;
    }
    messagePrintf(1, "Best Value Objective=%e (nfe=%i)\n", fo_, objective_->getNFE());
    if (learnt_.size() > 0) facesAfterSuccess();
    if (!failures_.empty()) moveCutsAfterSuccess(bestPoint() + model_.basePoint);

    int info = 0;
    const int giveUpsBefore = objective_->penaltyStepGiveUps;
    Vector s = computeStep(model_, k_, delta_, &info, kStepIterationCap, &minEig_, model_.basePoint,
                           objective_, rho_, settings_);
    if (objective_->penaltyStepGiveUps != giveUpsBefore) {
      failurePrintf(1,
                    "The penalty step found no step that satisfies the non-linear constraints: "
                    "the run stops at the best point found.\n");
      return stopEarly(RunEnd::penalty);
    }
    s = stepInsideRegion(s);
    if (learnt_.size() > 0) s = slideAlongFaces(s);
    d_ = bestPoint() + s;
    // predRed = fo - q(d), with fo taken into the constant coefficient for accuracy.
    predRed_ = s.isFinite() ? -model_.evaluateMinus(d_, fo_) : NAN;
    if (hasEqualities() && std::isfinite(predRed_)) predRed_ = predictedMeritReduction(predRed_);
    if (!std::isfinite(predRed_)) return rejectInvalidStep();
    invalidSteps_ = 0;
    normD_ = minOf(s.norm2(), delta_);

    // The first phase without non-linear constraints (whose steps may trade f for
    // feasibility): a short step that promises next to nothing, less than kNegligibleShare of
    // f's scale max(|fo|, |f(x_0) - fo|), is not evaluated. It ends this rho when the set
    // holds enough points near x_k (growingSetIsValid) and the model was as close as that to
    // f at the last geometry point of this rho; otherwise it asks for a geometry point.
    // (A step of any length is no sign: from rhostart 1e-15 at f = 1 the first steps promise
    // 1e-15 because they are short.) Evaluated, such steps joined the set as points a
    // millionth of rho from x_k: the set grew to the full design at every rho, its model then
    // predicting decreases of 1e6 where f was 30.75 (a bounded quadratic of 20 variables took
    // 1,292 evaluations, 55 of them to be within 1e-6 of f*).
    const bool judgedOnF = model_.isGrowing() && objective_->nonLinearCount() == 0;
    const double negligible = kNegligibleShare * maxOf(absValue(fo_), absValue(fStart_ - fo_));
    if (normD_ < kShortStep * rho_ && judgedOnF && !(predRed_ > negligible)) {
      pendingStep_ = true;
      if (!(growingSetIsValid() && geometryError_ <= negligible)) return Stage::modelImprovement;
      // A set that can hold the full quadratic design and whose model is that right at the
      // last geometry point is kept at the next rho (reduceRho); a capped set's model is only
      // right where it was shown to be.
      endedRight_ = 2 * model_.growthCapacity >= (n_ + 1) * (n_ + 2);
      return Stage::rhoReduction;
    }
    // Short steps and steps that promise less than the noise are not worth an evaluation,
    // unless the model has just been improved.
    if (normD_ < kShortStep * rho_ && !freshModel_) {
      pendingStep_ = true;
      return Stage::modelImprovement;
    }
    if (noiseLevel() > predRed_ && !freshModel_) {
      pendingStep_ = true;
      return Stage::modelImprovement;
    }
    freshModel_ = false;
    pendingStep_ = false;

    if (batched()) return batchedStep();
    int flag = 0;
    Vector x = d_ + model_.basePoint;
    const double fnew = evaluate(x, &flag);
    return afterStep(x, fnew, flag);
  }

  // The evaluated trial point x = d_ + basePoint (value fnew, flag): the trust-region update,
  // the set, x_k and fo, and the next stage.
  Stage afterStep(Vector& x, double fnew, int flag) {
    if (flag != 0) {
      // A failed evaluation changes neither fo, nor k, nor the interpolation set; it may
      // teach the steps a bound of the region where the objective fails.
      // A failure on a learnt face moves the face, not the trust region.
      if (learnFromFailedStep(x)) return Stage::head;
      delta_ *= 0.5;
      return kFarStep * rho_ > normD_ ? Stage::modelImprovement : Stage::head;
    }
    noteModelError(fnew);
    // A step computed on the models of the constraints may leave the true feasible set: such
    // a point joins the set (its values improve the models) but is no success of the step.
    const bool feasibleNew = isAcceptable(x);
    const double violationNew = feasibleNew ? violationAt(x) : 0;
    const bool betterNew = feasibleNew && ranksBefore(fnew, violationNew);

    // Trust-region update from ratio = actual / predicted reduction.
    const double ratio = stepRatio(fnew, violationNew, feasibleNew, betterNew);
    const bool radiusAtRho = delta_ <= rho_;
    delta_ = updatedRadius(delta_, normD_, rho_, ratio);
    if (model_.isGrowing()) {
      lastStepBetter_ = betterNew;
      const bool seenBefore = !firstVisit(x);
      const bool setChanged = joinGrowingSet(x, fnew, betterNew, violationNew) &&
                              !(seenBefore && !betterNew && model_.isAtCapacity());
      // A step the set did not learn from (a point of the set, or one it could not take)
      // leaves the model as it was, and the next pass would take the same step again,
      // answered by the record: the steps of constrained problems did so for dozens of
      // passes, until the watch on passes without progress reduced rho far from the answer
      // (HS50 ended at f = 6,533, HS113 at f - f* = 3.7). The set grows by a geometry point
      // instead. At its capacity, a step back to a point the run has met before only trades
      // points of the set (a bounded quadratic at n = 20 went 473 passes without a call at
      // every rho): the set is improved, or rho reduced.
      // A poor step from a trust region already at rho shows the model wrong at the scale of
      // rho, not the radius too large: the set is improved, or rho reduced, as after a short
      // step. Without it a model whose gradient is off by more than its curvature can shorten
      // the step gave full steps of rho that failed for ever (the chained Rosenbrock function
      // of 80 variables at rho = rhoEnd: 35,000 steps that promised 1e-7 and gained 1e-9 or
      // lost, until the budget was spent).
      // (Steps that trade f for feasibility keep going: non-linear constraints are left out.)
      if (setChanged && ratio <= kPoorRatio && radiusAtRho && objective_->nonLinearCount() == 0)
        return Stage::modelImprovement;
      return setChanged ? Stage::head : Stage::modelImprovement;
    }

    // The point that leaves for d: any point when d is the new best (distances from d), any
    // point but x_k otherwise (distances from x_k).
    double dist = 0;
    int t;
    bool improved;
    const int previousK = k_;
    const double previousFo = fo_;
    const double previousViolation = violationK_;
    if (betterNew) {
      t = model_.findPointToReplace(-1, rho_, d_, &dist, lagrangeAtD_.data());
      if (t == -1) {
        t = k_;
      } else {
        k_ = t;
      }
      fo_ = fnew;
      violationK_ = violationNew;
      improved = true;
    } else {
      t = model_.findPointToReplace(k_, rho_, d_, &dist, lagrangeAtD_.data());
      improved = false;
    }
    watchConstraintModels();
    if (t < 0) {
      model_.updateErrorBound(d_, fnew, constraintValuesAt(x));
      return Stage::modelImprovement;
    }
    const bool keepSet =
        objective_->isConstrained != 0 && !improved && predRed_ <= 0 && normD_ >= rho_;
    // The basis has not changed since findPointToReplace took L_j(d).
    if (!keepSet && !model_.replacePoint(t, d_, fnew, lagrangeAtD_.data(), constraintValuesAt(x)) &&
        improved) {
      // d could not take the place of point t (L_t(d) = 0): x_k and fo stay those of a point
      // of the set, so that the solution is always a point of the set with its own value.
      k_ = previousK;
      fo_ = previousFo;
      violationK_ = previousViolation;
    }

    if (improved || dist > kFarStep * rho_ || normD_ >= kFarStep * rho_) return Stage::head;
    return Stage::modelImprovement;
  }

  // Rounds of q > 1 points (ObjectiveFunction::batchSize). The method takes its decisions one
  // point after the other; a round adds to the point it asks for (the trial step, or the
  // geometry point of the first phase) up to q - 1 points that the set will need or that may
  // go farther, all evaluated together (one evaluateBatch: one call of a vectorized function,
  // one round of the workers). The point asked for is then judged as it would be alone; every
  // other point that succeeds enters the model after it (a failed one is a failed
  // evaluation, which changes nothing) and becomes x_k when it ranks before it, on its true
  // values. A geometry point after the first phase goes alone: with the points of the other
  // far points beside it the More-Wild problems took 30,196 evaluations in all with q = 8
  // instead of 29,592, and 0.85 of them were solved within the budget instead of 0.87 (make
  // bench-rounds).
  bool batched() const { return objective_->batchSize > 1; }

  // The points xs (objective's coordinates, finite) in one round, each put into the region
  // as evaluate does; the calls the record could not answer are counted.
  void evaluateRound(std::vector<Vector>& xs, std::vector<double>& values,
                     std::vector<int>& flags) {
    const int k = static_cast<int>(xs.size());
    for (Vector& x : xs) {
      if (region_.isRestricted() && !region_.contains(x)) {
        x = x.clone();
        region_.projectInto(x);
      }
    }
    values.assign(k, INF);
    flags.assign(k, 1);
    const int answersBefore = objective_->recordAnswers;
    objective_->evaluateBatch(xs.data(), k, values.data(), flags.data());
    calls_ += k - (objective_->recordAnswers - answersBefore);
    for (int i = 0; i < k; i++) {
      failuresInARow_ = flags[i] != 0 ? failuresInARow_ + 1 : 0;
      if (flags[i] != 0) sawFailure_ = true;
    }
  }

  // Whether d (model coordinates) is new to the round (ds) and to the set.
  bool newToRound(const Vector& d, const std::vector<Vector>& ds) const {
    if (!d.isFinite()) return false;
    for (const Vector& e : ds)
      if (e.distance2(d) == 0) return false;
    for (int j = 0; j < model_.pointCount; j++)
      if (model_.points[j].distance2(d) == 0) return false;
    // A point beyond a learnt face would fail.
    return learnt_.size() == 0 || stepBox_.contains(d + model_.basePoint);
  }

  // Up to count geometry points around x_k for the round (ds, with the point of the set
  // each should replace in leaving; -1: the model chooses): the first phase's candidates
  // of largest pivots while the set grows, else, for the points of the set farthest from
  // x_k beyond kFarStep rho (not `excluded`), the point within rho of x_k where its
  // Lagrange function is largest (as improveModel moves one far point).
  void addGeometryPoints(int count, int excluded, std::vector<Vector>& ds,
                         std::vector<int>& leaving) {
    if (count <= 0) return;
    if (model_.isGrowing()) {
      if (model_.isAtCapacity()) return;
      for (const Vector& d : model_.growingGeometryPoints(k_, rho_, count + 1)) {
        if (count <= 0) break;
        if (!newToRound(d, ds)) continue;
        ds.push_back(d.clone());
        leaving.push_back(-1);
        count--;
      }
      return;
    }
    const Vector xk = bestPoint().clone();
    std::vector<std::pair<double, int>> far;
    for (int j = 0; j < model_.pointCount; j++) {
      const double dj = xk.distance2(model_.points[j]);
      if (j != k_ && j != excluded && dj > kFarStep * rho_) far.emplace_back(-dj, j);
    }
    std::sort(far.begin(), far.end());
    Vector g(n_);
    Matrix H(n_, n_);
    for (std::size_t i = 0; i < far.size() && count > 0; i++) {
      const int t = far[i].second;
      model_.lagrange[t].gradientAndHessianAt(xk, g, H);
      Vector step = stepRegion_.isRestricted() ? improvingPointInRegion(t, xk, g, H, rho_)
                                               : maximizeInBall(g, H, rho_);
      if (step.size() != n_) continue;
      const Vector d = stepRegion_.isRestricted() ? step : xk + step;
      if (!newToRound(d, ds)) continue;
      ds.push_back(d.clone());
      leaving.push_back(t);
      count--;
    }
  }

  // Up to count trust-region steps from x_k of other radii than delta (2, 1/2, 4, 1/4, ...
  // times delta, none shorter than rho / 2), or, with non-linear constraints, points along
  // the step x_k + t s at those t; in the region of the steps.
  void addStepsOfOtherRadii(int count, std::vector<Vector>& ds, std::vector<int>& leaving) {
    if (!(delta_ > rho_) || normD_ < kOnTheBoundary * delta_) return;
    const Vector xk = bestPoint().clone();
    const Vector s = ds[0] - xk;
    const Vector lambda = objective_->lambda.clone();
    double factor = 1;
    for (int tries = 0; count > 0 && tries < 2 * count + 8; tries++) {
      factor = tries % 2 == 0 ? 2 * (factor >= 1 ? factor : 1 / factor) : 1 / factor;
      const double radius = factor * delta_;
      if (radius < kShortStep * rho_) continue;
      Vector step;
      if (objective_->nonLinearCount() > 0) {
        step = s.clone();
        step.scale(factor);
      } else {
        int info = 0;
        double minEig = 0;
        step = computeStep(model_, k_, radius, &info, kStepIterationCap, &minEig, model_.basePoint,
                           objective_, rho_);
      }
      step = stepInsideRegion(step);
      if (!step.isFinite() || step.size() != n_) continue;
      const Vector d = xk + step;
      if (!newToRound(d, ds)) continue;
      ds.push_back(d.clone());
      leaving.push_back(-1);
      count--;
    }
    // The multipliers are those of the step asked for.
    objective_->lambda = lambda;
  }

  // The evaluated point x (d in model coordinates, value fnew) of a round enters the model:
  // it joins the growing set, or takes the place of `leaving` (when that is still a point
  // of the set farther than kFarStep rho from x_k) or of the point the model chooses, as a
  // step would; it becomes x_k when it ranks before it. True when it did.
  bool joinModel(const Vector& d, Vector& x, double fnew, int leaving) {
    const bool acceptable = isAcceptable(x);
    const double violation = acceptable ? violationAt(x) : 0;
    const bool better = acceptable && ranksBefore(fnew, violation);
    if (model_.isGrowing()) {
      const int kBefore = k_;
      const double foBefore = fo_;
      d_ = d;
      joinGrowingSet(x, fnew, better, violation);
      return k_ != kBefore || fo_ != foBefore;
    }
    int t = -1;
    if (leaving >= 0 && leaving != k_ &&
        model_.points[leaving].distance2(bestPoint()) > kFarStep * rho_) {
      t = leaving;
    } else {
      double dist = 0;
      t = model_.findPointToReplace(better ? -1 : k_, rho_, d, &dist, lagrangeAtD_.data());
      if (t == -1 && better) t = k_;
    }
    if (t < 0) {
      model_.updateErrorBound(d, fnew);
      return false;
    }
    const bool replaced = model_.replacePointWithConstraints(t, d, fnew, constraintValuesAt(x));
    if (!replaced || !better) return false;
    k_ = t;
    fo_ = fnew;
    violationK_ = violation;
    return true;
  }

  // The other points of a round (from index 1), after the first has been judged: each that
  // succeeded enters the model. True when one of them became x_k; then delta is the largest
  // of its value and the one the ratio of that point's step gives (preds: the reductions
  // the model predicted, 0 for a geometry point).
  bool joinRound(std::vector<Vector>& ds, std::vector<Vector>& xs, const std::vector<double>& f,
                 const std::vector<int>& flags, const std::vector<int>& leaving,
                 const std::vector<double>& preds, const Vector& xkBefore, double foBefore,
                 double deltaBefore) {
    bool improved = false;
    int best = -1;
    for (std::size_t i = 1; i < xs.size(); i++) {
      if (flags[i] != 0) continue;
      // The point is in model coordinates relative to the base of the round.
      if (joinModel(ds[i], xs[i], f[i], leaving[i])) {
        improved = true;
        best = static_cast<int>(i);
      }
    }
    if (best > 0 && preds[best] > 0) {
      const double length = ds[best].distance2(xkBefore);
      const double ratio = (foBefore - f[best]) / preds[best];
      delta_ =
          maxOf(delta_, updatedRadius(deltaBefore, minOf(length, deltaBefore * 8), rho_, ratio));
    }
    return improved;
  }

  // A round for the trial step d_: the step, geometry points for the set (half the others,
  // all of them while the set grows) and steps of other radii.
  Stage batchedStep() {
    const int q = objective_->batchSize;
    const Vector xkBefore = bestPoint().clone();
    const double foBefore = fo_, deltaBefore = delta_;
    std::vector<Vector> ds{d_.clone()};
    std::vector<int> leaving{-1};
    const bool growing = model_.isGrowing() && !model_.isAtCapacity();
    addGeometryPoints(growing ? q - 1 : (q - 1) / 2, -1, ds, leaving);
    addStepsOfOtherRadii(q - static_cast<int>(ds.size()), ds, leaving);
    addGeometryPoints(q - static_cast<int>(ds.size()), -1, ds, leaving);
    std::vector<double> preds(ds.size(), 0.0);
    for (std::size_t i = 1; i < ds.size(); i++)
      if (leaving[i] < 0) preds[i] = -model_.evaluateMinus(ds[i], foBefore);
    if (growing)
      for (std::size_t i = 1; i < ds.size(); i++) preds[i] = 0;
    std::vector<Vector> xs;
    for (const Vector& d : ds) xs.push_back(d + model_.basePoint);
    std::vector<double> f;
    std::vector<int> flags;
    evaluateRound(xs, f, flags);
    // The model's coordinates stay those of the round until its points have joined.
    const Vector mainD = ds[0];
    d_ = mainD.clone();
    Stage stage = afterStep(xs[0], f[0], flags[0]);
    const bool stopping = stage == Stage::stop || stage == Stage::finish;
    if (!stopping && joinRound(ds, xs, f, flags, leaving, preds, xkBefore, foBefore, deltaBefore))
      stage = Stage::head;
    d_ = mainD;
    return stage;
  }

  // A trial step x = x_k + s (objective's coordinates) failed. Where the objective fails
  // beyond some x_i = e (a domain limit, a region it cannot compute), the model knows nothing
  // of it: every step keeps pointing into the region, fails, and is shortened, and x_k creeps
  // to the edge with its other coordinates stuck (f = |x - (2,2)|^2 failing for x1 > 0.15
  // ended at (0.15, 0.125)). So the region is learnt as a face of the steps' box (stepBox_),
  // along which the step solvers and the model-improvement points then slide as along a
  // bound of the problem. For each learnt variable i, the face u_i lies between x_k,i and
  // failAt_[i], a value of x_i where the objective was seen to fail; the two close in on the
  // edge e by bisection:
  // - a failed point on the face: the edge lies below the face, which becomes failAt_ and
  //   moves halfway back to x_k;
  // - x_k on the face (facesAfterSuccess), farther than rho from failAt_: the edge may lie
  //   beyond, the face moves halfway out to failAt_.
  // Without a learnt face for the failure, the largest coordinates of s are probed alone
  // (x_k + s_i e_i, at most kMaxFailureProbes, one round per rho): when exactly one fails,
  // it is learnt, with its face halfway. The faces hold for one rho (forgetFaces).
  // A region that no single coordinate explains teaches nothing, and the run goes on as
  // before (delta shrinks). The bounds of the problem are never widened.
  // True when the failed point lay on a learnt face (which has moved).
  bool learnFromFailedStep(const Vector& x) {
    const Vector xk = bestPoint() + model_.basePoint;
    bool onFace = false;
    for (int i = 0; i < learnt_.size(); i++) {
      const double face = learnt_[i] > 0 ? stepBox_.upper(i) : stepBox_.lower(i);
      const double gap = learnt_[i] * (face - xk[i]);
      // On the face up to the rounding of the step (x = base + (x_k + s)). A face that has
      // closed in on x_k to a small part of rho teaches no more: the failure is then left to
      // the trust region.
      if (learnt_[i] == 0 || !(gap > kFaceSlack * rho_) ||
          !(learnt_[i] * (x[i] - xk[i]) >= (1 - kFaceSlack) * gap))
        continue;
      failAt_[i] = face;
      moveFace(i, 0.5 * (xk[i] + face));
      onFace = true;
    }
    if (moveCutsAfterFailure(x, xk)) onFace = true;
    if (onFace) return true;
    // The probes cost calls: one round per rho at most.
    if (!(rho_ < probedAtRho_)) {
      learnCut(x, xk);
      return false;
    }
    probedAtRho_ = rho_;
    const Vector s = x - xk;
    std::vector<int> order(n_);
    for (int i = 0; i < n_; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&s](int a, int b) { return absValue(s[a]) > absValue(s[b]); });
    int failing = -1, failures = 0;
    double failingValue = 0;
    for (int p = 0; p < kMaxFailureProbes && p < n_; p++) {
      const int i = order[p];
      if (s[i] == 0) break;
      Vector y = xk.clone();
      y[i] = x[i];
      int flag = 0;
      evaluate(y, &flag);
      // A probe that succeeds stays in the record (the run finds it there when it asks for
      // the point) but does not join the set: offered as a point of the set, the probes
      // changed the course of runs around regions across the axes for the worse.
      if (flag == 0) continue;
      failures++;
      failing = i;
      failingValue = y[i];
    }
    // Only one variable explains the failure: a region that several probes fail in, or that
    // a successful point lies beyond (one across the axes, such as x1 + x2 > c), is no face
    // of a box: it is learnt as a cut across the step.
    if (failures != 1) {
      learnCut(x, xk);
      return false;
    }
    // Nor is a region that some point of the interpolation set lies beyond, with success.
    for (int j = 0; j < model_.pointCount; j++) {
      const double xj = model_.points[j][failing] + model_.basePoint[failing];
      if ((s[failing] > 0 && xj >= failingValue) || (s[failing] < 0 && xj <= failingValue)) {
        learnCut(x, xk);
        return false;
      }
    }
    if (learnt_.size() == 0) {
      learnt_ = Vector(n_);
      learnt_.fillZero();
      failAt_ = Vector(n_);
      failAt_.fillZero();
    }
    learnt_[failing] = s[failing] > 0 ? 1 : -1;
    failAt_[failing] = failingValue;
    moveFace(failing, xk[failing] + 0.5 * s[failing]);
    messagePrintf(1, "The Obj. Funct. fails at x%d=%e: the steps keep to the side of x_k.\n",
                  failing + 1, failingValue);
    return false;
  }

  // The step s from x_k, cut back onto learnt faces, moves the other variables only as far
  // as the cut step did: along a face the model's own step would go farther. The variables
  // on a learnt face are held there and the model is minimised over the others, in what is
  // left of the trust region (as the step solvers do along a bound of the problem). Only
  // without linear or non-linear constraints, whose steps are the constrained solvers'.
  Vector slideAlongFaces(const Vector& s) {
    if (objective_->A.lineCount() > 0 || objective_->nNLConstraints > 0 || !s.isFinite()) return s;
    const Vector xk = bestPoint();
    const Vector x = xk + s + model_.basePoint;
    std::vector<int> fixed, free;
    double fixedSquared = 0;
    for (int i = 0; i < n_; i++) {
      const bool onFace =
          learnt_[i] != 0 && x[i] == (learnt_[i] > 0 ? stepBox_.upper(i) : stepBox_.lower(i));
      if (onFace) {
        fixed.push_back(i);
        fixedSquared += square(s[i]);
      } else {
        free.push_back(i);
      }
    }
    const double radiusSquared = square(delta_) - fixedSquared;
    if (fixed.empty() || free.empty() || !(radiusSquared > 0)) return s;
    Vector g(n_);
    Matrix H(n_, n_);
    model_.gradientAndHessianAt(xk, g, H);
    const int m = static_cast<int>(free.size());
    // q(x_k + s_A + s_F) = q(x_k + s_A) + (g_F + H_FA s_A).s_F + s_F.H_FF s_F / 2.
    Vector gF(m);
    Matrix HF(m, m);
    for (int a = 0; a < m; a++) {
      double v = g[free[a]];
      for (int i : fixed) v += H[free[a]][i] * s[i];
      gF[a] = v;
      for (int b = 0; b < m; b++) HF[a][b] = H[free[a]][free[b]];
    }
    const Vector sF = trustRegionStep(voidPolynomial, Vector::none, std::sqrt(radiusSquared),
                                      nullptr, kStepIterationCap, nullptr, gF, HF);
    if (!sF.isFinite()) return s;
    Vector slid = s.clone();
    for (int a = 0; a < m; a++) slid[free[a]] = sF[a];
    return stepInsideRegion(slid);
  }

  // The faces hold for one rho: a region learnt as a face may be a band that a longer step
  // crosses, or end beyond the probes, and the next rho learns again what still fails.
  void forgetFaces() {
    cuts_.clear();
    failures_.clear();
    cutShare_ = 0.5;
    if (learnt_.size() == 0) {
      stepRegion_ = region_;
      return;
    }
    learnt_ = Vector();
    failAt_ = Vector();
    stepBox_ = box_;
    stepRegion_ = region_;
  }

  // x_k on a learnt face: the face moves halfway out to where the objective failed.
  void facesAfterSuccess() {
    const Vector xk = bestPoint() + model_.basePoint;
    for (int i = 0; i < learnt_.size(); i++) {
      if (learnt_[i] == 0) continue;
      const double face = learnt_[i] > 0 ? stepBox_.upper(i) : stepBox_.lower(i);
      // The face moves only while it is farther than rho from the failure: closer, the edge
      // is known to the resolution of the model, and each push would cost a failure.
      if (absValue(failAt_[i] - face) > rho_ &&
          learnt_[i] * (xk[i] - face) >= -kFaceSlack * absValue(failAt_[i] - face))
        moveFace(i, 0.5 * (face + failAt_[i]));
    }
  }

  // The learnt face of variable i moves to `face`, within the problem's bounds.
  void moveFace(int i, double face) {
    Vector lower(n_), upper(n_);
    for (int j = 0; j < n_; j++) {
      lower[j] = stepBox_.isBounded() ? stepBox_.lower(j) : -INF;
      upper[j] = stepBox_.isBounded() ? stepBox_.upper(j) : INF;
    }
    if (learnt_[i] > 0) {
      upper[i] = box_.isBounded() ? minOf(face, box_.upper(i)) : face;
    } else {
      lower[i] = box_.isBounded() ? maxOf(face, box_.lower(i)) : face;
    }
    stepBox_ = Box(lower, upper, n_);
    rebuildStepRegion();
  }

  // stepRegion_ from stepBox_, the problem's rows and the learnt cuts (each normal.y <= face
  // as the row -normal.y >= -face).
  void rebuildStepRegion() {
    const Box box = learnt_.size() > 0 ? stepBox_ : box_;
    if (cuts_.empty()) {
      stepRegion_ = region_.hasRows() ? Polytope(box, objective_->A, objective_->b) : Polytope(box);
      return;
    }
    const int m = region_.hasRows() ? objective_->A.lineCount() : 0;
    const int count = m + static_cast<int>(cuts_.size());
    Matrix A(count, n_);
    Vector b(count);
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n_; j++) A[i][j] = objective_->A[i][j];
      b[i] = objective_->b[i];
    }
    for (int c = 0; c < static_cast<int>(cuts_.size()); c++) {
      for (int j = 0; j < n_; j++) A[m + c][j] = -cuts_[c].normal[j];
      b[m + c] = -cuts_[c].face;
    }
    stepRegion_ = Polytope(box, A, b);
  }

  // A failed trial point x on the learnt cut moves it halfway back to x_k (the edge lies
  // below it); true when it moved.
  bool moveCutsAfterFailure(const Vector& x, const Vector& xk) {
    if (cuts_.empty()) return false;
    const Cut& cut = cuts_[0];
    const double gap = cut.face - cut.normal.dot(xk);
    if (!(gap > kFaceSlack * rho_) || !(cut.normal.dot(x - xk) >= (1 - kFaceSlack) * gap))
      return false;
    failures_.push_back(x.clone());
    recomputeCut(xk);
    return true;
  }

  // After a success: the cut follows x_k, and with x_k on it moves halfway out to the nearest
  // failure, while that is farther than rho.
  void moveCutsAfterSuccess(const Vector& xk) {
    if (cuts_.empty()) return;
    const Cut& cut = cuts_[0];
    const double atK = cut.normal.dot(xk);
    if (absValue(cut.failAt - cut.face) > rho_ &&
        atK - cut.face >= -kFaceSlack * absValue(cut.failAt - cut.face))
      cutShare_ = 0.5 * (1 + cutShare_);
    recomputeCut(xk);
  }

  // A failed trial point x that no face of the box explains (the region it failed in lies
  // across the axes: x1 + x2 > c, outside a disc) joins the failures of this rho, and the steps
  // keep to one cut normal.y <= face learnt from them all: the normal is the mean of the unit
  // directions from x_k to the failures, each weighted by 1 / distance (the nearest tell most
  // of the edge near x_k), and the face lies cutShare_ (a half at first) of the way from x_k
  // to the nearest failure along it, beyond every point of the interpolation set. It then
  // closes in on the edge by bisection, as the faces of the box do.
  void learnCut(const Vector& x, const Vector& xk) {
    failures_.push_back(x.clone());
    recomputeCut(xk);
  }

  void recomputeCut(const Vector& xk) {
    cuts_.clear();
    Vector normal(n_);
    normal.fillZero();
    for (const Vector& y : failures_) {
      const double d2 = (y - xk).sumOfSquares();
      if (!(d2 > 0)) continue;
      for (int j = 0; j < n_; j++) normal[j] += (y[j] - xk[j]) / d2;
    }
    const double size = normal.norm2();
    if (size > 0 && std::isfinite(size)) {
      normal.scale(1 / size);
      double nearest = INF;
      for (const Vector& y : failures_) nearest = minOf(nearest, normal.dot(y - xk));
      double offset = cutShare_ * nearest;
      for (int j = 0; j < model_.pointCount; j++)
        offset = maxOf(offset, normal.dot(model_.points[j] + model_.basePoint - xk));
      if (nearest > 0 && offset < nearest) {
        const double atK = normal.dot(xk);
        cuts_.push_back(Cut{normal, atK + offset, atK + nearest});
      }
    }
    rebuildStepRegion();
  }

  // The step s from x_k, cut back into the box when x_k + s leaves it by the tolerance of the
  // constrained step or by rounding: the point of the box nearest to x_k + s, so that the
  // model's prediction is that of the point evaluated. Unchanged without bounds.
  Vector stepInsideRegion(const Vector& s) const {
    if (!stepRegion_.isRestricted() || !s.isFinite()) return s;
    Vector x = bestPoint() + s + model_.basePoint;
    if (!stepRegion_.projectInto(x)) return s;
    return x - model_.basePoint - bestPoint();
  }

  // A point of the region where |L_t| is large, in the ball of radius r around x_k (model
  // coordinates), or Vector::none.
  Vector improvingPointInRegion(int t, const Vector& xk, const Vector& g, const Matrix& H,
                                double r) const {
    double value = 0, ballValue = 0;
    return maximizeInBallAndRegion(model_.lagrange[t], xk, g, H, r,
                                   stepRegion_.relativeTo(model_.basePoint), &value, &ballValue);
  }

  // A step or predicted reduction that is not finite is never evaluated. With a model that is
  // itself no longer finite the run stops; otherwise the step counts as a failed one: delta
  // shrinks and the geometry is repaired (or rho reduced), as after a step too short to try.
  Stage rejectInvalidStep() {
    d_ = bestPoint().clone();
    normD_ = 0;
    predRed_ = 0;
    minEig_ = 0;
    pendingStep_ = false;
    if (!modelIsFinite()) {
      failurePrintf(1,
                    "The model of the objective is no longer finite (values too large?): the "
                    "run stops at the best point found.\n");
      return stopEarly(RunEnd::unimprovable);
    }
    if (++invalidSteps_ > kMaxInvalidSteps) {
      failurePrintf(1,
                    "The model gave no finite step %i times in a row: the run stops at the "
                    "best point found.\n",
                    invalidSteps_);
      return stopEarly(RunEnd::unimprovable);
    }
    delta_ = maxOf(0.5 * delta_, rho_);
    return Stage::modelImprovement;
  }

  // Whether this run meets the point x (objective's coordinates) for the first time; it is
  // remembered. (The run's own history, not the record's: a run replayed from its record
  // takes the same decisions as the run that wrote it.)
  bool firstVisit(const Vector& x) {
    std::vector<double> key(x.size());
    for (int i = 0; i < x.size(); i++) key[i] = x[i];
    return visited_.insert(std::move(key)).second;
  }

  // The first phase: the evaluated point x (d in model coordinates) joins the set; it becomes
  // x_k when it ranks before it. The next pass steps on the model that has learnt it. False
  // when the set is as it was: d was a point of it already, or the set could not take it.
  bool joinGrowingSet(const Vector& x, double fnew, bool betterNew, double violationNew) {
    bool alreadyInSet = false;
    for (int j = 0; j < model_.pointCount && !alreadyInSet; j++)
      alreadyInSet = model_.points[j].distance2(d_) == 0;
    const int kept = betterNew ? -1 : k_;
    int t = -1;
    if (!refusal_.holds(model_, calls_, k_, rho_, d_, fnew, kept)) {
      t = model_.addPoint(d_, fnew, constraintValuesAt(x), kept, rho_);
      if (t < 0)
        refusal_.noteRefused(model_, calls_, k_, rho_, d_, fnew, kept);
      else
        refusal_.clear();
    }
    if (betterNew && t >= 0) {
      k_ = t;
      fo_ = fnew;
      violationK_ = violationNew;
    }
    return t >= 0 && !alreadyInSet;
  }

  // The first phase: a step too short or below the noise asks for a new point rather than a
  // smaller rho, since the model is not fully determined yet. The point (growingGeometryPoint)
  // joins the set; an evaluation that fails is tried again at half the distance.
  Stage improveGrowingSet() {
    if (model_.isAtCapacity()) return improveFullGrowingSet();
    if (batched() && batchedGrowingSet()) return Stage::head;
    double r = rho_;
    for (int halvings = 0; halvings <= kMaxImprovementHalvings; halvings++, r *= 0.5) {
      const Vector d = model_.growingGeometryPoint(k_, r);
      // No candidate adds to the set: it is as good as it gets at this rho.
      if (d == Vector::none) break;
      d_ = d;
      Vector x = d_ + model_.basePoint;
      int flag = 0;
      const double fnew = evaluate(x, &flag);
      if (flag != 0) continue;
      noteGeometryError(fnew);
      const bool better = isAcceptable(x) && objective_->isFeasible(x);
      const double violation = better ? violationAt(x) : 0;
      joinGrowingSet(x, fnew, better && ranksBefore(fnew, violation), violation);
      return Stage::head;
    }
    return growingSetAsGoodAsItGets();
  }

  // The growing set is as good as it gets at this rho (no point to add or move): the step
  // is taken when it was long, or when it was short but promises more than kNegligibleShare
  // of f's scale after a step of this rho that succeeded (the pass after the improvement
  // evaluates it, as a step of a fresh model); otherwise rho is reduced. On the chained
  // Rosenbrock function of 80 variables a short step that promised 5e-6 at f = 3.98694 ended
  // rho = 5e-5 3e-4 above the local minimiser, where the steps of the smaller rho gained
  // 3e-9 each.
  Stage growingSetAsGoodAsItGets() {
    if (normD_ > rho_ && predRed_ >= 0) return Stage::head;
    const double negligible = kNegligibleShare * maxOf(absValue(fo_), absValue(fStart_ - fo_));
    if (pendingStep_ && lastStepBetter_ && objective_->nonLinearCount() == 0 &&
        predRed_ > negligible)
      return Stage::head;
    return Stage::rhoReduction;
  }

  // A round of up to q geometry points for the growing set (growingGeometryPoints): each that
  // succeeds joins it. False when none did (the points one after the other then go on at
  // halved distances).
  bool batchedGrowingSet() {
    std::vector<Vector> ds;
    std::vector<int> leaving;
    addGeometryPoints(objective_->batchSize, -1, ds, leaving);
    if (ds.empty()) return false;
    std::vector<Vector> xs;
    for (const Vector& d : ds) xs.push_back(d + model_.basePoint);
    std::vector<double> f;
    std::vector<int> flags;
    evaluateRound(xs, f, flags);
    bool joined = false;
    for (std::size_t i = 0; i < xs.size(); i++) {
      if (flags[i] != 0) continue;
      d_ = ds[i];
      if (!joined) noteGeometryError(f[i]);
      joined = true;
      joinModel(ds[i], xs[i], f[i], -1);
    }
    return joined;
  }

  // Whether the growing set holds enough points near x_k for its model to be trusted at this
  // rho: kValidNearPoints n + 1 points (all of them while the set is smaller) within
  // kFarStep rho of x_k.
  bool growingSetIsValid() const {
    const int needed = minOf(model_.growthCapacity, kValidNearPoints * n_ + 1);
    const Vector& xk = model_.points[k_];
    int near = 0;
    for (int j = 0; j < model_.pointCount; j++)
      if (xk.distance2(model_.points[j]) <= kFarStep * rho_) near++;
    return near >= needed;
  }

  // The error of the model at the geometry point d_ of value fnew, before the point joins
  // the set.
  void noteGeometryError(double fnew) {
    geometryError_ = absValue(fnew - fo_ - model_.evaluateMinus(d_, fo_));
    noteModelError(fnew);
  }

  // The error of the model at the evaluated point d_ of value fnew, before the point joins
  // the set, per unit of its distance from x_k: how far the model's gradient may be off at
  // this rho (of an interpolating quadratic on a set of size rho the error is about M r^3 at
  // a distance r, M the size of f's third derivatives, and the gradient's about M rho^2).
  // The part that rounding (kErrorFloorUlps units of fo) or the noise explains is left out.
  // Only a record for modelShowsStationarity: no decision of the run depends on it.
  void noteModelError(double fnew) {
    const double distance = d_.distance2(bestPoint());
    const double error = absValue(fnew - fo_ - model_.evaluateMinus(d_, fo_));
    if (!(distance > 0) || !std::isfinite(error)) return;
    const double floor = maxOf(
        kErrorFloorUlps * std::numeric_limits<double>::epsilon() * absValue(fo_), noiseLevel());
    lastErrorSlope_ = maxOf(0.0, error - floor) / distance;
    errorSlopeAtRho_ = minOf(errorSlopeAtRho_, lastErrorSlope_);
  }

  // model_.growingReplacementPoint(k_, r, kFarStep rho_), answered by refusal_ while the set
  // stands as it was when that point was last found.
  Vector replacementPoint(double r, int* leaving) {
    if (refusal_.holdsReplacement(model_, calls_, k_, rho_, r, leaving))
      return refusal_.replacement.clone();
    const Vector d = model_.growingReplacementPoint(k_, r, kFarStep * rho_, leaving);
    refusal_.noteReplacement(model_, calls_, k_, rho_, r, d, *leaving);
    return d;
  }

  // A growing set at its capacity: the point farthest from x_k, when it lies beyond
  // kFarStep rho, gives its place to the point around x_k where its Lagrange function is
  // largest (an evaluation that fails is tried again at half the distance); with every point
  // within kFarStep rho the set is as good as it gets at this rho.
  Stage improveFullGrowingSet() {
    double r = rho_;
    for (int halvings = 0; halvings <= kMaxImprovementHalvings; halvings++, r *= 0.5) {
      int leaving = -1;
      const Vector d = replacementPoint(r, &leaving);
      if (d == Vector::none) break;
      d_ = d;
      Vector x = d_ + model_.basePoint;
      // A point the run has met before would trade points of the set without a call.
      if (!firstVisit(x)) break;
      int flag = 0;
      const double fnew = evaluate(x, &flag);
      if (flag != 0) continue;
      noteGeometryError(fnew);
      const bool better =
          isAcceptable(x) && objective_->isFeasible(x) && ranksBefore(fnew, violationAt(x));
      refusal_.clear();
      const int t =
          model_.addPoint(d_, fnew, constraintValuesAt(x), better ? -1 : k_, rho_, leaving);
      if (better && t >= 0) {
        k_ = t;
        fo_ = fnew;
        violationK_ = violationAt(x);
      }
      return Stage::head;
    }
    return growingSetAsGoodAsItGets();
  }

  // With the rounding-aware error bound (a first phase, or the full design that ends as one
  // does: RunSettings::fullDesignEndsWhenDone), a far point is moved only where the
  // error bound M ||p_j - x_k||^3 |L_j| exceeds what rounding and noise leave in f: about
  // kErrorFloorUlps units of rounding of fo, or the noise level. Below that a point at any
  // distance tells the model nothing a new one would, so that a model exact on a well-poised
  // set, or one that meets f's own rounding at a small rho, asks for no new set. 0 otherwise
  // (the full design of earlier versions keeps its test), and while M rests on fewer than
  // kMinErrorUpdates updates.
  double errorFloor() const {
    if (!model_.roundingAwareErrorBound || model_.errorUpdates < kMinErrorUpdates) return 0;
    return maxOf(kErrorFloorUlps * std::numeric_limits<double>::epsilon() * absValue(fo_),
                 noiseLevel());
  }

  // Half the spread of f's noise at the best value (RunSettings).
  double noiseLevel() const {
    return 0.5 * maxOf((1 + settings_.noiseRelative) * settings_.noiseAbsolute,
                       absValue(fo_) * settings_.noiseRelative);
  }

  // The end once the model-improvement point failed at `attempts` points, down to the
  // distance r from x_k. When the calls before it failed too (the trial step that led here),
  // every evaluation fails now: the evaluations keep failing. Otherwise the steps succeed
  // but the points the model needs fail: the model cannot be improved.
  Stage giveUpImprovement(int attempts, double r) {
    if (failuresInARow_ > attempts) {
      failurePrintf(1,
                    "The evaluations keep failing: the last %i calls of the Obj. Funct. failed "
                    "(the last trial step and every point that could improve the model, down to "
                    "a distance of %e from the best point). The run stops at the best point "
                    "found.\n",
                    failuresInARow_, r);
      return stopEarly(RunEnd::failures);
    }
    failurePrintf(1,
                  "Unable to improve the model: the evaluation of the Obj. Funct. failed at %i "
                  "points, down to a distance of %e from the best point. The run stops at the "
                  "best point found.\n",
                  attempts, r);
    return stopEarly(RunEnd::unimprovable);
  }

  // Repairs the geometry of the interpolation set when the model is not valid around x_k.
  Stage improveModel() {
    freshModel_ = true;
    if (model_.isGrowing()) return improveGrowingSet();
    // Error-bound threshold: only for short steps, and only once the estimate of the error
    // bound rests on enough updates.
    double bound = 0;
    if (normD_ < kShortStep * rho_) {
      bound = 0.5 * square(rho_) * minEig_;
      if (model_.errorUpdates < kMinErrorUpdates) bound = 0;
    }
    bound = maxOf(bound, errorFloor());

    int t = model_.findImprovingPoint(d_, k_, bound, rho_);
    // A point that is not finite (the Lagrange polynomials of a set squeezed to a tiny rho
    // can overflow) is never evaluated: the model counts as good enough at this rho.
    if (t >= 0 && !allFinite(d_)) t = -1;
    if (t < 0) {
      if (normD_ > rho_ && predRed_ >= 0) return Stage::head;
      return Stage::rhoReduction;
    }

    // d holds the new position of point t. A point beyond a learnt face would fail: it goes
    // straight to the retries, which keep to the steps' box.
    Vector x = d_ + model_.basePoint;
    int flag = 1;
    double fnew = INF;
    if (learnt_.size() == 0 || stepBox_.contains(x)) fnew = evaluate(x, &flag);
    if (flag != 0) {
      // Retry along the maximiser of |L_t| in balls of halved radius around x_k.
      const Vector xk = bestPoint();
      Vector g(n_);
      Matrix H(n_, n_);
      model_.lagrange[t].gradientAndHessianAt(xk, g, H);
      double r = rho_;
      int halvings = 0;
      while (flag != 0) {
        // maximizeInBall returned a step for the same g at the radius rho inside
        // findImprovingPoint, and the gradient test does not depend on the radius.
        Vector step = Vector::none;
        if (halvings < kMaxImprovementHalvings) {
          step = stepRegion_.isRestricted() ? improvingPointInRegion(t, xk, g, H, 0.5 * r)
                                            : maximizeInBall(g, H, 0.5 * r);
          if (stepRegion_.isRestricted() && step.size() == n_) step -= xk;
        }
        if (step.size() != n_) return giveUpImprovement(halvings + 1, r);
        halvings++;
        r *= 0.5;
        d_ = xk + step;
        x = d_ + model_.basePoint;
        fnew = evaluate(x, &flag);
      }
    }
    noteModelError(fnew);
    // A point that could not take the place of point t (L_t(d) = 0) never becomes x_k.
    watchConstraintModels();
    const bool replaced = model_.replacePointWithConstraints(t, d_, fnew, constraintValuesAt(x));
    if (replaced && objective_->isFeasibleApartFromEqualities(x)) {
      const double violation = violationAt(x);
      if (ranksBefore(fnew, violation)) {
        k_ = t;
        fo_ = fnew;
        violationK_ = violation;
      }
    }
    return Stage::head;
  }

  Stage reduceRho() {
    const bool shownRight = endedRight_;
    endedRight_ = false;
    // The first phase: x_k held by a face where the objective fails moves along it, at this
    // rho, before rho is reduced (the full design keeps the runs it always had).
    if (surveysAtRho_ < kMaxSurveysPerRho && model_.roundingLevelChanges && facesSurveyable()) {
      Vector better;
      double fBetter = INF;
      if (surveyFace(kFarStep * rho_, &better, &fBetter) && extendSurvey(&better, &fBetter) &&
          takeSurveyPoint(better, fBetter)) {
        surveysAtRho_++;
        return Stage::head;
      }
    }
    // Surveys that were still moving x_k along a face when their number ran out at the last
    // rho: the answer is not converged along it.
    surveyStillMoving_ = surveysAtRho_ >= kMaxSurveysPerRho;
    surveysAtRho_ = 0;
    messagePrintf(1, "rho=%e; fo=%e; NF=%i\n", rho_, fo_, objective_->getNFE());
    if (rhoEnd_ >= rho_) return Stage::finalStep;
    const double floor = rhoFloor();
    if (floor >= rho_) {
      messagePrintf(1,
                    "rho=%e has reached the resolution of the best point: a shorter step would "
                    "not change it. rho has reached its end.\n",
                    rho_);
      return Stage::finalStep;
    }
    forgetFaces();
    const double rhoNew = reducedRho(rho_, rhoEnd_, floor);
    delta_ = radiusAfterRhoReduction(rho_, rhoNew);
    rho_ = rhoNew;
    geometryError_ = INF;
    errorSlopeAtRho_ = INF;
    lastStepBetter_ = false;
    // x_k becomes the origin of the model's coordinates: the handle shares the storage of
    // points[k], which the translation sets to zero last.
    model_.translate(bestPoint());
    // The first phase keeps no point far from x_k at the new rho, unless this rho ended with
    // its model shown right (endedRight_): its set then stays, the points far from x_k with it.
    // (Pruned, the set was sampled anew at the next rho to the same model: a bounded quadratic
    // of 20 variables took 341 evaluations instead of 155, 10 variables 103 instead of 76.)
    if (model_.isGrowing() && !shownRight) k_ = model_.pruneGrowingSet(k_, kGrowthReach * rho_);
    return Stage::head;
  }

  // End through the rho reduction: a step left unevaluated as too short is tried once more
  // and becomes the solution only when it succeeds and is strictly better than fo.
  void takeFinalStep() {
    if (pendingStep_) {
      Vector x = d_ + model_.basePoint;
      int flag = 0;
      const double fnew = evaluate(x, &flag);
      if (flag == 0 && isAcceptable(x) && ranksBefore(fnew, violationAt(x))) {
        fo_ = fnew;
        solution_ = x;
        model_.gradientAndHessianAt(d_, g_, H_);
        return;
      }
    }
    solutionAtBestPoint();
  }

  // Whether the model's gradient g at the solution, projected on the bounds (a component that
  // pushes x_i against a bound it lies on counts as 0), is small against f's scale:
  // ||P g|| rhoStart <= kStationaryShare max(|fo|, |f(x_0) - fo|), the decrease the model
  // promises along a step of the first radius against what the run has seen of f. A run
  // whose rho reached its end at a point where the model still slopes (the variables badly
  // scaled for the model: a fit of R ~ 1e4 and C ~ 1e-6 ended at f = 0.42 instead of 0, with
  // a slope of 1.2 in log R) does not claim a minimiser. Nor does a run whose model is too
  // far from f to show it: where the model's error per unit of distance at the points of the
  // last rho (noteModelError, the least of them) passes the same bound, its gradient may be
  // off by as much (the same fit from (3e3, 4e-6) ended at f = 5 with a model flat along R
  // and a true slope of 13 in log R: at rho = 1e-6 in C ~ 4e-6 the model was off by 0.5 at
  // every point). Problems with linear rows or non-linear constraints are judged by their
  // multipliers elsewhere; a run that met failed evaluations may be held by the region where
  // f fails as by a bound: its gradient is not judged.
  bool modelShowsStationarity() {
    if (objective_->A.lineCount() > 0 || objective_->nonLinearCount() > 0) return true;
    if (g_.size() != n_ || solution_.size() != n_) return true;
    const double scale = maxOf(absValue(fo_), absValue(fStart_ - fo_));
    const double errorSlope = errorSlopeAtRho_ < INF ? errorSlopeAtRho_ : lastErrorSlope_;
    if (errorSlope < INF && errorSlope * rhoStart_ > kStationaryShare * scale) {
      failurePrintf(1,
                    "rho has reached its end, but the model is too far from f there to show a "
                    "minimiser: its error is %e per unit of distance at the last points "
                    "(f=%e). The run stops there.\n",
                    errorSlope, fo_);
      return false;
    }
    if (sawFailure_) return true;
    double projected = 0;
    const ObjectiveFunction& o = *objective_;
    for (int i = 0; i < n_; i++) {
      double gi = g_[i];
      const bool onLower = i < o.bl.size() && solution_[i] <= o.bl[i];
      const bool onUpper = i < o.bu.size() && solution_[i] >= o.bu[i];
      // A minimiser on a bound has the gradient pointing into the box.
      if ((onLower && gi > 0) || (onUpper && gi < 0)) gi = 0;
      projected += square(gi);
    }
    projected = std::sqrt(projected);
    if (!(projected * rhoStart_ > kStationaryShare * scale)) return true;
    failurePrintf(1,
                  "rho has reached its end, but the model's gradient at the best point is "
                  "%e (projected on the bounds; f=%e): the point is not shown to be a "
                  "minimiser. The run stops there.\n",
                  projected, fo_);
    return false;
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
    if (model_.roundingLevelChanges)
      messagePrintf(1, "First phase: its system built anew %i times.\n", model_.growthRebuilds);
    if (end_ == RunEnd::rhoEnd && surveyStillMoving_) {
      failurePrintf(1,
                    "The Obj. Funct. fails beyond a face through the best point that the steps "
                    "could not follow: %i surveys of the face at the last rho each found a "
                    "better point along it, so the best point is not converged.\n",
                    kMaxSurveysPerRho);
      end_ = RunEnd::unfollowedFace;
    }
    if (end_ == RunEnd::rhoEnd && !faceFollowed()) end_ = RunEnd::unfollowedFace;
    objective_->valueBest = fo_;
    objective_->xBest = solution_;
    if (judgedOnTrueValues()) multipliersFromModels();
    reportUnmetConstraints();
    objective_->finalize(g_, H_);
    if ((objective_->flags & 1) == 0) objective_->data.setLineCount(0);
    objective_->setStatus(2);
    if (monitor_ != nullptr) monitor_->afterRun(progress(solution_), end_);
    return 0;
  }

  // A run judged on the measured constraints whose answer still violates them (equalities
  // that no point meets, h = x'x + 1 = 0, or x1 = 2 with x1 <= 1) says so: the answer is the
  // best point it could find, not a feasible one. Measured from the record, no call.
  void reportUnmetConstraints() {
    if (!judgedOnTrueValues()) return;
    double violation = 0;
    if (objective_->isFeasible(solution_, &violation)) return;
    messagePrintf(1,
                  "No feasible point was found: the constraints are violated at the answer "
                  "(violation=%e).\n",
                  violation);
  }

  // Whether a face survey applies at this rho: a problem without linear rows or non-linear
  // constraints (whose steps are the constrained solvers'), and a failed evaluation of this
  // run (its own history, not the record's: a run resumed from its trace takes the same
  // decisions) within kFaceReach rho of x_k on the side of the model's steepest descent.
  bool facesSurveyable() {
    if (objective_->A.lineCount() > 0 || objective_->nonLinearCount() > 0 || !sawFailure_)
      return false;
    const Vector x = bestPoint() + model_.basePoint;
    Vector g(n_);
    Matrix H(n_, n_);
    model_.gradientAndHessianAt(bestPoint(), g, H);
    for (const Vector& y : failedPoints_) {
      double descent = 0, size = 0;
      for (int j = 0; j < n_; j++) {
        const double d = y[j] - x[j];
        descent -= g[j] * d;
        size += d * d;
      }
      if (descent > 0 && std::sqrt(size) <= kFaceReach * rho_) return true;
    }
    return false;
  }

  // u (a unit vector) followed by an orthonormal basis of the plane orthogonal to it, from the
  // axes least along u.
  std::vector<Vector> basisAround(const Vector& u) const {
    std::vector<int> order(n_);
    for (int i = 0; i < n_; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&u](int a, int b) { return absValue(u[a]) < absValue(u[b]); });
    std::vector<Vector> basis{u};
    for (int a = 0; a + 1 < n_; a++) {
      Vector t(n_);
      t.fillZero();
      t[order[a]] = 1;
      for (const Vector& b : basis) {
        const double c = t.dot(b);
        for (int j = 0; j < n_; j++) t[j] -= c * b[j];
      }
      const double tSize = t.norm2();
      if (!(tSize > 1e-8)) continue;
      t.scale(1 / tSize);
      basis.push_back(t);
    }
    return basis;
  }

  // x_k held by a face where the objective fails: every trial step goes along the model's
  // steepest descent u = -g / |g| into the region, fails, and the cut learnt from such failures
  // lies across u. Seen only along u, a face tilted against the plane orthogonal to u looks
  // orthogonal to u: the cut holds x_k where u meets the face while f still decreases along
  // it (with the first phase, a half-plane x1 + x2 <= 1.5 ended 0.17 from its best point, the
  // unit disc 0.26, each at rhoend). The survey shows the tilt, at distance `reach` from x_k
  // (objective's coordinates), in each direction t of that plane (the last one that moved x_k
  // first, then a basis of the plane, both signs): the probe x_k + reach t, and when it
  // succeeds without being better, the probes x_k + reach (t + a u) / |t + a u| whose tangent
  // a of the angle above the plane is bisected (in its logarithm, from kSurveyTangentMin to
  // kSurveyTangentMax) for the largest at which the probe succeeds. A face tilted toward -t by
  // more than that angle lets the probe succeed, and f decreases along it by |g| reach sin to
  // first order; beyond the face a probe fails. True with a probe better than x_k by more than
  // the declared noise (the best of its direction in *better, its value in *f).
  bool surveyFace(double reach, Vector* better, double* f) {
    const Vector x = bestPoint() + model_.basePoint;
    Vector g(n_);
    Matrix H(n_, n_);
    model_.gradientAndHessianAt(bestPoint(), g, H);
    const double size = g.norm2();
    if (!(size > 0) || !std::isfinite(size)) return false;
    Vector u = g.clone();
    u.scale(-1 / size);
    const std::vector<Vector> basis = basisAround(u);
    // The probe toward t at the angle of tangent `tangent` above the plane; true when it was
    // evaluated with success (its value in *value). A probe outside the problem's region is
    // not evaluated (bounds are hard).
    auto probeAt = [&](const Vector& t, double tangent, Vector* probe, double* value) {
      *probe = x.clone();
      const double scale = reach / std::sqrt(1 + tangent * tangent);
      for (int j = 0; j < n_; j++) (*probe)[j] += scale * (t[j] + tangent * u[j]);
      if (!probe->isFinite() || (region_.isRestricted() && !region_.contains(*probe))) return false;
      int flag = 0;
      *value = evaluate(*probe, &flag);
      return flag == 0;
    };
    // The directions of the plane: the last one along which a survey moved x_k first (along
    // a face the next better point mostly lies that way), then the basis, both signs.
    std::vector<Vector> directions;
    if (surveyDirection_.size() == n_) {
      Vector t = surveyDirection_.clone();
      const double c = t.dot(u);
      for (int j = 0; j < n_; j++) t[j] -= c * u[j];
      const double tSize = t.norm2();
      if (tSize > 0.5) {
        t.scale(1 / tSize);
        directions.push_back(t);
      }
    }
    for (size_t b = 1; b < basis.size(); b++) {
      directions.push_back(basis[b]);
      Vector minus = basis[b].clone();
      minus.scale(-1);
      directions.push_back(minus);
    }
    // Better by more than the noise the user declared: a decrease within it shows no slope
    // along the face (and would move x_k at every rho).
    const double target = fo_ - noiseLevel();
    for (const Vector& t : directions) {
      // Along the plane itself first: a failure there shows the face tilted toward this
      // side (or curved), where no probe above the plane succeeds either.
      Vector probe;
      double value = INF;
      if (!probeAt(t, 0, &probe, &value)) continue;
      bool found = value < target;
      if (found) {
        *better = probe;
        *f = value;
      } else {
        // The largest tangent at which the probe succeeds, by bisection of its logarithm
        // between low (a tangent that succeeded, or the smallest) and high (one that failed,
        // or the largest).
        double low = kSurveyTangentMin, high = kSurveyTangentMax;
        while (high > kSurveyBracket * low) {
          const double tangent = std::sqrt(low * high);
          if (probeAt(t, tangent, &probe, &value)) {
            low = tangent;
            if (value < target && value < *f) {
              *better = probe;
              *f = value;
              found = true;
            }
          } else {
            high = tangent;
          }
        }
      }
      if (found) {
        surveyDirection_ = t.clone();
        return true;
      }
    }
    return false;
  }

  // Along the line from x_k through the survey's better point *x, points twice as far each
  // while they succeed and are better still: a face tilted against the model's gradient is
  // followed by such a line inside it for as long as f decreases along the line (at most
  // kMaxSurveyDoublings times). *x and *f receive the best; always true.
  bool extendSurvey(Vector* x, double* f) {
    const Vector xk = bestPoint() + model_.basePoint;
    Vector s = *x - xk;
    for (int doubling = 0; doubling < kMaxSurveyDoublings; doubling++) {
      s.scale(2);
      Vector y = xk + s;
      if (!y.isFinite() || (region_.isRestricted() && !region_.contains(y))) break;
      int flag = 0;
      const double value = evaluate(y, &flag);
      if (flag != 0 || !(value < *f)) break;
      *x = y.clone();
      *f = value;
    }
    return true;
  }

  // The better point x (objective's coordinates) of value f that a survey found becomes x_k,
  // as a better trial point does; false when the set could not take it (x_k is as it was).
  bool takeSurveyPoint(const Vector& x, double f) {
    d_ = x - model_.basePoint;
    if (model_.isGrowing()) {
      joinGrowingSet(x, f, true, 0);
      return fo_ == f;
    }
    const int previousK = k_;
    const double previousFo = fo_;
    double dist = 0;
    int t = model_.findPointToReplace(-1, rho_, d_, &dist, lagrangeAtD_.data());
    if (t == -1) t = k_;
    k_ = t;
    fo_ = f;
    if (model_.replacePoint(t, d_, f, lagrangeAtD_.data(), constraintValuesAt(x))) return true;
    k_ = previousK;
    fo_ = previousFo;
    return false;
  }

  // Whether the answer, where the objective fails close beyond it (a failed evaluation within
  // kFaceReach rho), is converged along the face of that region. Two tests, the second at the
  // cost of one call:
  // - at such an answer the face is orthogonal to the model's gradient g, every failure on
  //   the side of steepest descent (-g.d >= 0 for d = y - answer): a failure on the side of
  //   ascent, at an angle of more than kFaceTilt from that plane, shows the face tilted
  //   against g, and the model still decreasing along it;
  // - with the face's normal estimated as the mean direction of those failures, the model's
  //   gradient g_t along the face: where it is more than kFaceTilt |g|, the point kFaceReach
  //   rho along -g_t (and a hundredth of that inward, then three tenths) is evaluated. Better, it
  //   becomes the answer and the run was not converged along the face (faces learnt as a corner of
  //   two axes, or a cut across them, had held answers up to 0.27 from the best point of the region
  //   with rho at rhoend).
  bool faceFollowed() {
    const Matrix& data = objective_->data;
    const double gradient = g_.norm2();
    if (!(gradient > 0) || !std::isfinite(gradient)) return true;
    const double reach = kFaceReach * rho_;
    double tilt = 0;
    Vector normal(n_);
    normal.fillZero();
    int near = 0;
    for (int i = 0; i < data.lineCount(); i++) {
      if (data[i][n_ + 1] == 0) continue;
      Vector d(n_);
      for (int j = 0; j < n_; j++) d[j] = data[i][j] - solution_[j];
      const double size = d.norm2();
      if (!(size > 0) || !(size <= reach)) continue;
      tilt = maxOf(tilt, g_.dot(d) / (gradient * size));
      for (int j = 0; j < n_; j++) normal[j] += d[j] / size;
      near++;
    }
    if (near == 0) return true;
    if (tilt > kFaceTilt) {
      failurePrintf(1,
                    "The Obj. Funct. fails beyond a face through the best point that the steps "
                    "could not follow: the face is tilted by %.2g degrees against the model's "
                    "steepest descent, so the model still decreases along it and the best "
                    "point is not converged.\n",
                    std::asin(minOf(tilt, 1.0)) * 180 / M_PI);
      return false;
    }
    // One failure (the last step, say) shows a point, not a face.
    if (near < kFaceFailures) return true;
    const double size = normal.norm2();
    if (!(size > 0) || !std::isfinite(size)) return faceDirectionShown(reach);
    normal.scale(1 / size);
    Vector along = g_.clone();
    const double across = g_.dot(normal);
    for (int j = 0; j < n_; j++) along[j] -= across * normal[j];
    const double alongSize = along.norm2();
    if (!(alongSize > kFaceTilt * gradient) || !std::isfinite(alongSize))
      return faceDirectionShown(reach);
    // Along -g_t, and a little inward along -normal: a curved face bends away from its
    // tangent plane into the region where the objective fails, and the normal is an estimate.
    Vector probe;
    double f = INF;
    bool better = false;
    for (double inward : kProbeInward) {
      probe = solution_.clone();
      for (int j = 0; j < n_; j++) probe[j] -= reach * (along[j] / alongSize + inward * normal[j]);
      if (!probe.isFinite() || (stepRegion_.isRestricted() && !stepRegion_.contains(probe)))
        continue;
      int flag = 0;
      f = evaluate(probe, &flag);
      better = flag == 0 && f < fo_ && isAcceptable(probe) && objective_->isFeasible(probe);
      if (better) break;
    }
    if (!better) return faceDirectionShown(reach);
    failurePrintf(1,
                  "The Obj. Funct. fails beyond a face through the best point that the steps "
                  "could not follow: a point %e along the face is better (f=%e against %e), "
                  "so the best point is not converged; the run returns that point.\n",
                  reach, f, fo_);
    solution_ = probe;
    fo_ = f;
    return false;
  }

  // Whether the evaluations recorded within `reach` of the answer (failed ones among them)
  // show the direction of the face well enough that the model cannot still decrease much
  // along it; no call. The steps end at a face orthogonal to the model's steepest descent
  // u = -g / |g|; a face tilted toward t (a unit vector orthogonal to u) has the normal
  // v = u + tan(theta) t, along it the model decreases at the rate |g| sin(theta), and the
  // steps, whose failures all lie along u, see it as orthogonal to u (the full design ended
  // half-spaces of 5 and 10 variables 0.55 and 0.63 from their best point so, with rho at
  // rhoend). A recorded point x, d = x - answer, rules such a face out when it lies on the
  // wrong side of it: failed with v.d <= 0, or succeeded with v.d > 0. By Farkas' lemma, every
  // normal v with v.u > 0 and v.t >= tan(theta) is ruled out exactly when -u lies in the cone
  // of the failures' directions d / |d|, the successes' -d / |d| and t - tan(theta) u: a fit by
  // non-negative least squares. theta is the tilt at which the model's decrease along the
  // face over a step of rhoStart reaches kStationaryShare of f's scale (the measure of
  // modelShowsStationarity), checked toward both signs of each vector of a basis of the plane
  // orthogonal to u (2 (n - 1) fits over the points within reach). Recorded points that leave
  // such a tilt open show no converged answer: false, with the message. The surveys of the
  // first phase rule them out (their failed probes lie just above the plane on every
  // side); the full design's steps do not. Problems with non-linear constraints, and answers
  // within reach of a bound or a linear row, whose normals may share g with the face, are left
  // to the other tests (an inactive row changes nothing: with a row sum(x) <= 10 the half-space
  // sum(x) <= 1 of 5 variables had ended 0.13 off with exit flag 1 through talmir).
  bool faceDirectionShown(double reach) {
    if (objective_->nonLinearCount() > 0) return true;
    const ObjectiveFunction& o = *objective_;
    for (int i = 0; i < n_; i++) {
      if ((i < o.bl.size() && solution_[i] - o.bl[i] <= reach) ||
          (i < o.bu.size() && o.bu[i] - solution_[i] <= reach))
        return true;
    }
    for (int j = 0; j < o.A.lineCount(); j++) {
      if (!(o.rowSlack(j, solution_) > reach)) return true;
    }
    const double gradient = g_.norm2();
    const double scale = maxOf(absValue(fo_), absValue(fStart_ - fo_));
    const double sine = kStationaryShare * scale / (gradient * rhoStart_);
    if (!(sine < 1) || !std::isfinite(gradient)) return true;
    const double tangent = sine / std::sqrt(1 - sine * sine);
    Vector u = g_.clone();
    u.scale(-1 / gradient);
    Vector target = u.clone();
    target.scale(-1);
    const Matrix& data = objective_->data;
    std::vector<Vector> columns;
    for (int i = 0; i < data.lineCount(); i++) {
      Vector d(n_);
      for (int j = 0; j < n_; j++) d[j] = data[i][j] - solution_[j];
      const double size = d.norm2();
      if (!(size > 0) || !(size <= reach)) continue;
      d.scale((data[i][n_ + 1] != 0 ? 1 : -1) / size);
      columns.push_back(d);
    }
    const std::vector<Vector> basis = basisAround(u);
    columns.push_back(Vector(n_));
    for (size_t b = 1; b < basis.size(); b++) {
      for (double sign : {1.0, -1.0}) {
        Vector& tilt = columns.back();
        for (int j = 0; j < n_; j++) tilt[j] = sign * basis[b][j] - tangent * u[j];
        const std::vector<double> lambda = nonNegativeLeastSquares(columns, target);
        Vector residual = target.clone();
        for (size_t k = 0; k < columns.size(); k++) {
          for (int j = 0; j < n_; j++) residual[j] -= lambda[k] * columns[k][j];
        }
        if (residual.norm2() <= kRuledOutResidual) continue;
        failurePrintf(1,
                      "The Obj. Funct. fails beyond a face through the best point that the "
                      "steps could not follow: the evaluations around it leave the face free "
                      "to tilt by %.2g degrees or more against the model's steepest descent, "
                      "along which the model decreases by %e or more over a step of %e "
                      "(f=%e), so the best point is not shown to be converged.\n",
                      std::asin(sine) * 180 / M_PI, gradient * sine * rhoStart_, rhoStart_, fo_);
        return false;
      }
    }
    return true;
  }

  RunProgress progress(const Vector& best) const {
    return RunProgress{headEntries_ - 1, objective_->getNFE(), fo_, best, rho_};
  }

  InterPolynomial& model_;
  const double rhoStart_;
  ObjectiveFunction* objective_;
  // The region every evaluated point lies in (objective's coordinates: the box and the
  // honoured linear constraints); the whole space when unconstrained.
  const Polytope region_;
  // The box of the problem.
  const Box box_;
  // box_ narrowed by the faces learnt from failed trial steps (learnFromFailedStep), and for
  // each variable whether it has a learnt upper (1) or lower (-1) face (empty: none yet).
  Box stepBox_;
  // The region of the steps and the model-improvement points: region_ with stepBox_ for its
  // box.
  Polytope stepRegion_;
  Vector learnt_;
  // Where the objective was seen to fail beyond each learnt face (objective's coordinates).
  Vector failAt_;
  // The rho of the last round of probes (INF: none yet).
  double probedAtRho_ = INF;
  // The surveys that moved x_k at this rho (surveyFace).
  int surveysAtRho_ = 0;
  // The direction along which the last survey moved x_k (empty: none yet).
  Vector surveyDirection_;
  // The surveys ran out at the last rho while they still moved x_k.
  bool surveyStillMoving_ = false;
  // Faces across the axes learnt from failed trial steps that no single variable explains
  // (learnCut): the steps keep to normal.y <= face (objective's coordinates, normal a unit
  // vector); failAt is normal.x at a point beyond where the objective failed.
  struct Cut {
    Vector normal;
    double face;
    double failAt;
  };
  std::vector<Cut> cuts_;
  // The failed trial points of this rho that the cut is learnt from, and the share of the way
  // to the nearest of them at which the cut lies.
  std::vector<Vector> failures_;
  double cutShare_ = 0.5;
  double* target_;
  RunMonitor* monitor_;
  const RunSettings settings_;
  // Entries into the head of the loop so far (the end through the rho reduction counts as
  // one more): headEntries_ - 1 passes are complete.
  int headEntries_ = 0;
  RunEnd end_ = RunEnd::rhoEnd;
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
  // L_j(d) for every j, from findPointToReplace to replacePoint.
  std::vector<double> lagrangeAtD_;
  // Predicted reduction fo - q(d) of the last step.
  double predRed_ = 0;
  // Curvature estimate of the last step (least eigenvalue of the model Hessian, or 0).
  double minEig_ = 0;
  // True at the start and after every model-improvement stage: the next step is evaluated
  // even when it is short.
  bool freshModel_ = true;
  // The last trial step was rejected unevaluated (too short or below the noise).
  bool pendingStep_ = false;
  // The first phase: the error of the model at the last geometry point at this rho (INF
  // before the first).
  double geometryError_ = INF;
  // The first phase: this rho ends with a short step that promised nothing from a valid set
  // whose model was as close to f at the last geometry point, the set able to hold the full
  // quadratic design.
  bool endedRight_ = false;
  // The model's error per unit of distance (noteModelError) at the points evaluated at this
  // rho, the least of them (INF before the first), and at the last point evaluated in the
  // run (INF before the first).
  double errorSlopeAtRho_ = INF;
  double lastErrorSlope_ = INF;
  // The first phase: whether the last trial step evaluated at this rho became x_k.
  bool lastStepBetter_ = false;
  // The first phase at its capacity can go round passes without a call: a step onto a
  // recorded point that the set cannot take (addPoint restores the set as it was), a
  // replacement point met before, and the same long step again, until the watch on passes
  // without progress reduces rho (2 N + 11 passes: 6,653 at n = 80, 35 ms each). The set and
  // the record stand still, so each such pass repeats the last one: the refusal and the
  // replacement point are answered from here, not found again. An answer holds only while
  // no call was made and the set's points, its origin, x_k and rho are as they were to the
  // bit; any point taken clears it.
  class RefusalMemo {
   public:
    bool holds(const InterPolynomial& m, int calls, int k, double rho, const Vector& d, double f,
               int kept) const {
      return refused_ && sameState(m, calls, k, rho) && d.equalValues(d_) && f == f_ &&
             kept == kept_;
    }
    void noteRefused(const InterPolynomial& m, int calls, int k, double rho, const Vector& d,
                     double f, int kept) {
      noteState(m, calls, k, rho);
      refused_ = true;
      d_ = d.clone();
      f_ = f;
      kept_ = kept;
    }
    bool holdsReplacement(const InterPolynomial& m, int calls, int k, double rho, double r,
                          int* leaving) const {
      if (!hasReplacement_ || r != r_ || !sameState(m, calls, k, rho)) return false;
      *leaving = leaving_;
      return true;
    }
    void noteReplacement(const InterPolynomial& m, int calls, int k, double rho, double r,
                         const Vector& d, int leaving) {
      // Only within a run of refusals of the same state.
      if (!refused_ || !sameState(m, calls, k, rho)) return;
      hasReplacement_ = true;
      r_ = r;
      replacement = d == Vector::none ? Vector::none : d.clone();
      leaving_ = leaving;
    }
    void clear() {
      refused_ = false;
      hasReplacement_ = false;
      replacement = Vector::none;
    }
    Vector replacement = Vector::none;

   private:
    static std::vector<double> stateOf(const InterPolynomial& m) {
      std::vector<double> s;
      s.reserve(static_cast<std::size_t>(m.pointCount + 1) * m.basePoint.size());
      for (int i = 0; i < m.basePoint.size(); i++) s.push_back(m.basePoint[i]);
      for (int j = 0; j < m.pointCount; j++)
        for (int i = 0; i < m.points[j].size(); i++) s.push_back(m.points[j][i]);
      return s;
    }
    bool sameState(const InterPolynomial& m, int calls, int k, double rho) const {
      return calls == calls_ && k == k_ && rho == rho_ && m.pointCount == count_ &&
             stateOf(m) == state_;
    }
    void noteState(const InterPolynomial& m, int calls, int k, double rho) {
      if (refused_ && sameState(m, calls, k, rho)) return;
      clear();
      calls_ = calls;
      k_ = k;
      rho_ = rho;
      count_ = m.pointCount;
      state_ = stateOf(m);
    }
    bool refused_ = false;
    bool hasReplacement_ = false;
    int calls_ = -1;
    int k_ = -1;
    int count_ = -1;
    int kept_ = -1;
    int leaving_ = -1;
    double rho_ = 0;
    double r_ = 0;
    double f_ = 0;
    Vector d_ = Vector::none;
    std::vector<double> state_;
  };
  RefusalMemo refusal_;
  // Trial steps in a row that were not finite.
  int invalidSteps_ = 0;
  // Calls of the objective in a row that failed.
  int failuresInARow_ = 0;
  // The points where this run's evaluations failed (objective's coordinates).
  std::vector<Vector> failedPoints_;
  // Calls of the objective made by this run (requests the record did not answer), and the
  // watch on passes without progress.
  int calls_ = 0;
  PassProgress progress_;
  // The violation of the constraints at x_k (violationAt), kept with x_k: the point cannot be
  // rebuilt bit for bit from the model's coordinates to be looked up again.
  double violationK_ = 0;
  // Whether some evaluation of this run failed.
  bool sawFailure_ = false;
  // fo at the start of the run (the best point of the first model).
  double fStart_ = 0;
  // The weight mu of the violation in the merit (ranksBefore).
  double meritWeight_ = 0;
  // With equalities: the reduction of sum_j |m_j| over the equality models that the last
  // step predicts (predictedMeritReduction).
  double predictedDrop_ = 0;
  // The points the growing set's steps and replacement points have met (firstVisit).
  std::set<std::vector<double>> visited_;
  // The constraint values handed to the upkeep (constraintValuesAt).
  std::vector<double> constraintValues_;
  // The solution (objective's coordinates) and the model's gradient and Hessian there.
  Vector solution_;
  Vector g_;
  Matrix H_;
};

// Without a model the run still returns its best successful evaluation (the start point at
// least), with a zero gradient and Hessian: the evaluations made are never lost. False when
// the record holds no successful evaluation (nothing is written back).
bool writeBackBestRecorded(ObjectiveFunction* objective) {
  const Matrix& data = objective->data;
  const int n = objective->dim();
  int best = -1;
  for (int i = 0; i < data.lineCount(); i++) {
    if (data[i][n + 1] != 0) continue;
    if (best < 0 || data[i][n] < data[best][n]) best = i;
  }
  if (best < 0) return false;
  objective->valueBest = data[best][n];
  objective->xBest = data.getLine(best, n);
  Matrix H(n, n);
  H.zero();
  objective->finalize(Vector(n), H);
  if ((objective->flags & 1) == 0) objective->data.setLineCount(0);
  objective->setStatus(2);
  return true;
}

}  // namespace

namespace {

// Every non-linear constraint, the equalities too, must be measurable at the start point y of
// the run (from the record: no call when y was measured): one that fails there fails at every
// point the first model samples around it, and the run would only end without a model, its
// evaluations spent. A failure ends the run before f is evaluated there.
void requireConstraintsAtStart(ObjectiveFunction* objective, const Vector& y) {
  if (objective->nonLinearCount() <= 0) return;
  const ConstraintRecord::Entry& c = objective->nlConstraintsAt(y);
  for (int j = 0; j < objective->nonLinearCount(); j++) {
    if (c.flags[j] == 0) continue;
    const bool equality = j >= objective->nNLConstraints;
    fatalError(ExitCode::unrecoverable, KeyWait::noWait,
               "Unable to start.\nEvaluation of the non-linear %s %d at the starting point has "
               "failed.\n",
               equality ? "equality" : "constraint",
               equality ? j - objective->nNLConstraints + 1 : j + 1);
  }
}

}  // namespace

void settleStartPoint(ObjectiveFunction* objective, double* rho) {
  // A start outside the box (or the linear constraints it honours) is moved into it
  // (restoreFeasibility) even when the record holds its value.
  if (problemRegion(objective).contains(objective->xStart) && objective->takeStartFromRecord()) {
    requireConstraintsAtStart(objective, objective->xStart);
    return;
  }
  objective->updateTolLC(objective->xStart);
  Vector y = restoreFeasibility(objective->xStart, objective, rho, &runOptimizer);
  requireConstraintsAtStart(objective, y);
  objective->evaluateStartPoint(y);
}

int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target) {
  return runOptimizer(rhoStart, rhoEnd, niter, objective, target, nullptr, RunSettings());
}

int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target, RunMonitor* monitor) {
  return runOptimizer(rhoStart, rhoEnd, niter, objective, target, monitor, RunSettings());
}

namespace {

// The initial sites step rho along each axis, to one side of the start point or the other: a
// box narrower than 2 rho along some axis has room for neither. rhoStart is then capped at
// half the narrowest width (not below rhoEnd; a width below rhoEnd has no room for any step
// of the run), and the run says so.
double rhoStartWithinBox(const Box& box, double rhoStart, double rhoEnd) {
  const double narrowest = box.narrowestWidth(rhoEnd);
  if (!(narrowest < 2 * rhoStart)) return rhoStart;
  const double capped = maxOf(0.5 * narrowest, rhoEnd);
  messagePrintf(1,
                "rhostart=%e is more than half the narrowest width of the box (%e): the run "
                "starts with rho=%e.\n",
                rhoStart, narrowest, capped);
  return capped;
}

// The standstill memory is process-wide, and the nested runs of the penalty step (on a
// problem of fewer variables) would otherwise leave theirs to the run that started them: the
// outer run would compare its points with a point of another size. Each run gives back the
// memory it found, also when it ends through a fatal exit.
class StandstillMemoryScope {
 public:
  StandstillMemoryScope() : counter_(standstillCounter()), point_(standstillPoint()) {}
  ~StandstillMemoryScope() { setStandstillMemory(counter_, point_); }
  StandstillMemoryScope(const StandstillMemoryScope&) = delete;
  StandstillMemoryScope& operator=(const StandstillMemoryScope&) = delete;

 private:
  int counter_;
  Vector point_;
};

// The step solvers read the models of the non-linear constraints through the objective
// while the run lasts; the objective gets back what it held before, also when the run ends
// through a fatal exit (the model is gone by then).
class ConstraintModelScope {
 public:
  ConstraintModelScope(ObjectiveFunction* objective, const NLConstraintModels* models)
      : objective_(objective), previous_(objective->constraintModels) {
    objective->constraintModels = models;
  }
  ~ConstraintModelScope() { objective_->constraintModels = previous_; }
  ConstraintModelScope(const ConstraintModelScope&) = delete;
  ConstraintModelScope& operator=(const ConstraintModelScope&) = delete;

 private:
  ObjectiveFunction* objective_;
  const NLConstraintModels* previous_;
};

// Every run that no other run started begins with the random generator at its state at
// load time: a run is then the same whatever ran before it in the process (a MEX session
// solving the same problem twice gave 184, then 202, then 1000 evaluations on HS43). The
// nested runs of the penalty step and the restoration draw on, as they always did.
class OutermostRunScope {
 public:
  OutermostRunScope() {
    if (depth_++ == 0) resetRandomUniform();
  }
  ~OutermostRunScope() { depth_--; }
  OutermostRunScope(const OutermostRunScope&) = delete;
  OutermostRunScope& operator=(const OutermostRunScope&) = delete;

 private:
  static int depth_;
};

int OutermostRunScope::depth_ = 0;

// A monitor of the run on the free variables, which tells the caller's monitor the best point
// with the fixed variables in their places.
class ExpandingMonitor : public RunMonitor {
 public:
  ExpandingMonitor(RunMonitor* monitor, const FixedVariablesOF* reduced)
      : monitor_(monitor), reduced_(reduced) {}
  bool afterIteration(const RunProgress& progress) override {
    return monitor_->afterIteration(expanded(progress));
  }
  void afterRun(const RunProgress& progress, RunEnd end) override {
    monitor_->afterRun(expanded(progress), end);
  }

 private:
  RunProgress expanded(RunProgress progress) const {
    progress.bestPoint = reduced_->expand(progress.bestPoint);
    return progress;
  }
  RunMonitor* monitor_;
  const FixedVariablesOF* reduced_;
};

// The region holds one point, the start, evaluated at line 0 of the record: it is the
// solution. The multipliers of its active bounds and rows are not measured (-1e-20 marks them
// active; with boundsFixed, both bounds of every variable are marked).
int endAtTheOnlyPoint(ObjectiveFunction* objective, RunMonitor* monitor, bool boundsFixed) {
  const int n = objective->dim();
  objective->setStatus(1);
  const Vector x = objective->data.getLine(0, n);
  if (!boundsFixed)
    messagePrintf(1, "The constraints leave one point, the start: it is the solution.\n");
  objective->xBest = x;
  objective->valueBest = objective->data[0][n];
  const int m = objective->A.lineCount();
  objective->lambda = Vector(2 * n + m + objective->nonLinearCount());
  objective->lambda.fillZero();
  for (int i = 0; i < n; i++) {
    if (i < objective->bl.size() && x[i] == objective->bl[i]) objective->lambda[i] = -1e-20;
    if (i < objective->bu.size() && x[i] == objective->bu[i]) objective->lambda[n + i] = -1e-20;
    if (boundsFixed) objective->lambda[i] = objective->lambda[n + i] = -1e-20;
  }
  for (int j = 0; j < m; j++)
    if (objective->rowSlack(j, x) <= objective->tolLC) objective->lambda[2 * n + j] = -1e-20;
  Matrix H(n, n);
  H.zero();
  Vector g(n);
  g.fillZero();
  const double value = objective->valueBest;
  objective->finalize(g, H);
  if ((objective->flags & 1) == 0) objective->data.setLineCount(0);
  objective->setStatus(2);
  if (monitor != nullptr)
    monitor->afterRun(RunProgress{0, objective->getNFE(), value, x, 0}, RunEnd::fixed);
  return 0;
}

// Every variable fixed: the one point of the box is evaluated (a failure is the fatal exit
// of a start point that cannot be evaluated) and is the solution.
int solveAtTheOnlyPoint(const FixedVariablesOF& reduced, ObjectiveFunction* objective,
                        RunMonitor* monitor) {
  objective->setStatus(0);
  objective->startRun();
  const Vector x = reduced.fixedValues.clone();
  requireConstraintsAtStart(objective, x);
  objective->evaluateStartPoint(x);
  return endAtTheOnlyPoint(objective, monitor, true);
}

// The run on the free variables, the fixed ones held at their values (FixedVariablesOF).
int runWithFixedVariables(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                          double* target, RunMonitor* monitor, const RunSettings& settings,
                          const Box& box) {
  FixedVariablesOF reduced(objective, box, rhoEnd);
  messagePrintf(1,
                "%d of %d variables are fixed by their bounds (bl = bu, or closer than "
                "rhoend): they keep their values and leave the model.\n",
                objective->dim() - reduced.freeCount(), objective->dim());
  if (reduced.freeCount() == 0) return solveAtTheOnlyPoint(reduced, objective, monitor);
  ExpandingMonitor expanding(monitor, &reduced);
  return runOptimizer(rhoStart, rhoEnd, niter, &reduced, target,
                      monitor != nullptr ? &expanding : nullptr, settings);
}

}  // namespace

int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target, RunMonitor* monitor, const RunSettings& settings) {
  const OutermostRunScope outermostScope;
  const Box box = problemBox(objective);
  if (FixedVariablesOF::hasFixedVariables(box, rhoEnd))
    return runWithFixedVariables(rhoStart, rhoEnd, niter, objective, target, monitor, settings,
                                 box);
  const StandstillMemoryScope standstillScope;
  objective->setStatus(0);
  objective->startRun();
  rhoStart = maxOf(rhoStart, rhoEnd);
  // Refused before anything is allocated: the model of more variables does not fit in
  // kModelMemoryLimit, and (n+1)(n+2)/2 would overflow an int from n = 65536 on.
  if (objective->dim() > kMaxDimension)
    fatalError(ExitCode::unrecoverable, KeyWait::noWait,
               "runOptimizer: %d variables; at most %d are supported.\n", objective->dim(),
               kMaxDimension);
  const unsigned n = static_cast<unsigned>(objective->dim());
  initLambda(objective);
  multIndCache.lookup(n, 1);
  multIndCache.lookup(n, 2);
  // The feasibility restoration of an infeasible start may shrink rhoStart.
  settleStartPoint(objective, &rhoStart);
  rhoStart = rhoStartWithinBox(box, rhoStart, rhoEnd);
  if (const Polytope region = problemRegion(objective); region.hasRows()) {
    const int flat = region.implicitEqualityRank(objective->data.getLine(0, objective->dim()));
    if (flat == objective->dim()) return endAtTheOnlyPoint(objective, monitor, false);
    if (flat > 0)
      messagePrintf(1,
                    "The bounds and linear constraints leave no interior: %d of %d directions "
                    "are fixed by constraints that hold as equalities on the whole feasible set "
                    "(a x >= b written with -a x >= -b), where the model cannot be sampled. "
                    "Give them as equalities (talmir's Aeq) instead.\n",
                    flat, objective->dim());
  }
  objective->setStatus(1);

  const double rho = rhoStart;
  InterPolynomial model(2, rho, objective->data, objective, settings.initialPoints,
                        settings.fullDesignEndsWhenDone);
  if (!model.hasBasis()) {
    failurePrintf(1, "cannot construct lagrange basis.\n");
    if (writeBackBestRecorded(objective) && monitor != nullptr)
      monitor->afterRun(
          RunProgress{0, objective->getNFE(), objective->valueBest, objective->xBest, rho},
          RunEnd::unimprovable);
    return 1;
  }
  messagePrintf(1, "init part 1 finished.\n");
  // Room for a second initialisation phase (offering the recorded evaluations near the base
  // point to the error-bound estimate); it is deliberately empty and leaves the model as built.
  messagePrintf(1, "init part 2 finished.\n");
  messagePrintf(1, "init finished.\n");

  const ConstraintModelScope constraintModelScope(objective, &model);
  OptimizerRun run(model, rho, rhoEnd, niter, objective, target, monitor, settings);
  return run.run();
}

}  // namespace TALMIR
