#include "api/solve.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/sentence.h"
#include "diagnostics/diagnostics.h"
#include "driver/runMonitor.h"
#include "driver/runOptimizer.h"
#include "driver/runPreparation.h"
#include "driver/trustRegionSchedule.h"
#include "model/MultInd.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "objective/ObjectiveFunction.h"
#include "solvers/trustRegionStep.h"

namespace TALMIR {

namespace {

// Thrown by eval instead of a call of f beyond the evaluation budget; caught by solve, which
// then returns the best point recorded. Not derived from std::exception, like the fatal
// exit, so that no generic handler on the way swallows it.
class EvaluationLimitReached {};

// Relative width of the band around rhoEnd in which a final rho counts as rhoEnd itself.
constexpr double kRhoEndRounding = 1e-12;

// The problem of a solve as the optimizer sees it: the bounds, rows and counts copied from
// Problem, the settings of Options that the objective carries, and f and the constraints
// through Problem's callables, counted.
class ProblemObjective : public ObjectiveFunction {
 public:
  ProblemObjective(const Problem& problem, const Options& options)
      : problem_(problem),
        budget_(options.evaluationBudget(problem.dimension())),
        inequality_(problem.inequality),
        equality_(problem.equality) {
    std::strcpy(name, "API");
    const int n = problem.dimension();
    xStart = Vector(n, problem.x0.data());
    setDefaultBounds();
    // -inf and +inf (and anything beyond 1.7e308) are the optimizer's absent bounds.
    for (int i = 0; i < n && !problem.lower.empty(); i++)
      bl[i] = minOf(maxOf(problem.lower[i], -INF), INF);
    for (int i = 0; i < n && !problem.upper.empty(); i++)
      bu[i] = minOf(maxOf(problem.upper[i], -INF), INF);
    const int m = problem.linearCount();
    if (m > 0) {
      A = Matrix(m, n);
      for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) A[i][j] = problem.linearRows[static_cast<size_t>(i) * n + j];
      b = Vector(m, problem.b.data());
    }
    nNLConstraints = problem.inequalityCount;
    nNLEqualities = problem.equalityCount;
    honourLinear = options.honourLinear;
    batchSize = options.batchSize;
    const int lines = static_cast<int>(options.initialTrace.size() / (n + 2));
    if (lines > 0) {
      data = Matrix(lines, n + 2);
      for (int i = 0; i < lines; i++)
        for (int j = 0; j < n + 2; j++)
          data[i][j] = options.initialTrace[static_cast<size_t>(i) * (n + 2) + j];
    }
    // The set chosen for the kind of problem and the budget, by the rule the MEX host
    // follows too (see Options::initialPoints).
    plan = designForBudget(
        options.initialPoints.value_or(defaultInitialPointsOf(*this, options.exactConstraints)),
        options.initialPoints.has_value(), n, budget_);
    endsWhenDone = !options.initialPoints.has_value() &&
                   defaultFullDesignEndsWhenDoneOf(*this, options.exactConstraints);
    flags = 1;
    initTolLC();
    ineqCache_.values.resize(static_cast<size_t>(nNLConstraints));
    ineqCache_.flags.resize(static_cast<size_t>(nNLConstraints));
    eqCache_.values.resize(static_cast<size_t>(nNLEqualities));
    eqCache_.flags.resize(static_cast<size_t>(nNLEqualities));
  }

  double eval(const Vector& x, int* errorFlag) override {
    if (budget_ >= 0 && calls >= budget_) throw EvaluationLimitReached();
    calls++;
    int flag = 0;
    const double value = problem_.objective(x.data(), &flag);
    if (flag != 0 || !std::isfinite(value)) failures++;
    if (errorFlag != nullptr) *errorFlag = flag;
    updateCounter(value, x, flag);
    return value;
  }

  void evalBatch(const Vector* points, int k, double* values, int* errorFlags) override {
    // The caller hands over no more points than evaluationsLeft; with fewer left, eval ends
    // the run at the right point.
    if (!problem_.objectiveBatch || k <= 1 || evaluationsLeft() < k) {
      ObjectiveFunction::evalBatch(points, k, values, errorFlags);
      return;
    }
    const int n = dim();
    std::vector<double> packed(static_cast<size_t>(k) * n);
    for (int i = 0; i < k; i++)
      std::memcpy(packed.data() + static_cast<size_t>(i) * n, points[i].data(), sizeof(double) * n);
    for (int i = 0; i < k; i++) errorFlags[i] = 0;
    // A batch that evaluated none of its points: each is evaluated (and counted) alone.
    if (!problem_.objectiveBatch(packed.data(), k, values, errorFlags)) {
      ObjectiveFunction::evalBatch(points, k, values, errorFlags);
      return;
    }
    calls += k;
    for (int i = 0; i < k; i++) {
      if (errorFlags[i] != 0 || !std::isfinite(values[i])) failures++;
      updateCounter(values[i], points[i], errorFlags[i]);
    }
  }

  int evaluationsLeft() override {
    if (budget_ < 0) return INT_MAX;
    return maxOf(budget_ - calls, 0);
  }

  // The optimizer asks for the constraints one by one, all of them at each point: the
  // function of the inequalities (or of the equalities) is called once per point and its
  // values kept for the next questions about the same point (bit for bit).
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    const bool equality = j >= nNLConstraints;
    // A function of one constraint: one call per constraint and point.
    const ConstraintCall& single = equality ? equality_ : inequality_;
    if (single) {
      int flag = 0;
      constraintCalls++;
      const double value = single(equality ? j - nNLConstraints : j, x.data(), &flag);
      if (errorFlag != nullptr) *errorFlag = flag;
      return value;
    }
    Measured& measured = equality ? eqCache_ : ineqCache_;
    const int n = dim();
    if (!measured.holds(x, n)) {
      std::fill(measured.values.begin(), measured.values.end(),
                std::numeric_limits<double>::quiet_NaN());
      std::fill(measured.flags.begin(), measured.flags.end(), 0);
      constraintCalls++;
      (equality ? problem_.equalities : problem_.inequalities)(x.data(), measured.values.data(),
                                                               measured.flags.data());
      measured.point.assign(x.data(), x.data() + n);
    }
    const size_t k = static_cast<size_t>(equality ? j - nNLConstraints : j);
    if (errorFlag != nullptr) *errorFlag = measured.flags[k];
    return measured.values[k];
  }

  // max(0, bl - x, x - bu, b - A x, -c_j(x), |h_j(x)|); a constraint that cannot be computed
  // at x counts as violated by infinity.
  double violationAt(const Vector& x) {
    double v = 0;
    if (isConstrained == 0) return v;
    for (int i = 0; i < x.size(); i++) v = maxOf(v, maxOf(bl[i] - x[i], x[i] - bu[i]));
    for (int i = 0; i < A.lineCount(); i++) v = maxOf(v, b[i] - A.lineDot(i, x));
    for (int j = 0; j < nonLinearCount(); j++) {
      int flag = 0;
      const double c = nlConstraintAt(j, x, &flag);
      if (flag != 0) return std::numeric_limits<double>::infinity();
      v = maxOf(v, j < nNLConstraints ? -c : absValue(c));
    }
    return v;
  }

  int calls = 0;
  int failures = 0;
  long long constraintCalls = 0;
  DesignForBudget plan;  // the first set and how the budget chose it
  // Whether the full design ends its runs as the first phase does (the default design only).
  bool endsWhenDone = false;

 private:
  // The values of one constraint function at the last point it was called at.
  struct Measured {
    std::vector<double> point;
    std::vector<double> values;
    std::vector<int> flags;
    bool holds(const Vector& x, int n) const {
      return static_cast<int>(point.size()) == n &&
             std::memcmp(point.data(), x.data(), sizeof(double) * n) == 0;
    }
  };

  const Problem& problem_;
  const int budget_;  // most calls of f; negative: none
  const ConstraintCall& inequality_;
  const ConstraintCall& equality_;
  Measured ineqCache_, eqCache_;
};

// The watcher of the run: keeps how it ended and tells the host's monitor the progress, the
// best point in the user's coordinates.
class RunWatch : public RunMonitor {
 public:
  RunWatch(Monitor* monitor, ProblemObjective* objective, const Vector* scale,
           bool violationInProgress)
      : monitor_(monitor),
        objective_(objective),
        scale_(scale),
        violationInProgress_(violationInProgress) {}

  bool afterIteration(const RunProgress& progress) override {
    iteration = progress.iteration;
    noteRho(progress.rho);
    if (monitor_ == nullptr) return false;
    Progress shown{progress.iteration,
                   objective_->calls,
                   progress.bestValue,
                   std::vector<double>(progress.bestPoint.data(),
                                       progress.bestPoint.data() + progress.bestPoint.size()),
                   progress.rho,
                   std::numeric_limits<double>::quiet_NaN()};
    // x = s y when the run sees the rescaled variables y.
    if (scale_ != nullptr)
      for (size_t i = 0; i < shown.x.size(); i++) shown.x[i] *= (*scale_)[static_cast<int>(i)];
    if (violationInProgress_)
      shown.constraintViolation =
          objective_->violationAt(Vector(static_cast<int>(shown.x.size()), shown.x.data()));
    return monitor_->afterIteration(shown);
  }

  void afterRun(const RunProgress& progress, RunEnd runEnd) override {
    iteration = progress.iteration;
    noteRho(progress.rho);
    end = runEnd;
    ended = true;
  }

  int iteration = 0;
  double rho = 0;
  // rho only shrinks, and every pass after a reduction is reported (the reduction to rhoEnd
  // at the run's end): each new value is one reduction.
  int rhoReductions = 0;
  RunEnd end = RunEnd::unimprovable;
  bool ended = false;

 private:
  void noteRho(double value) {
    if (seenRho_ && value < rho) rhoReductions++;
    seenRho_ = true;
    rho = value;
  }
  bool seenRho_ = false;
  Monitor* monitor_;
  ProblemObjective* objective_;
  const Vector* scale_;
  bool violationInProgress_;
};

// The run's process-wide settings, held for the call and put back after it: one run at a
// time in the process, the console to the host's monitor (or nowhere), the verbosity at its
// top level (a fatal exit inside a silenced nested run may have left it raised), no wait for a
// key at a failure site (with standard input a pipe that stays open, a notebook kernel, the
// host would hang).
//
// A run started by a callable of a run in progress (a user's objective that optimizes
// something itself) runs inside it, on the same thread: the lock is the thread's already
// (recursive), and the scope keeps the settings of the run around it and gives them back, the
// console of the outer run included. The method's own state of a run is held by the run
// itself (the standstill memory, by runOptimizer's scope; the random stream of the penalty
// step draws on across nested runs, as it does for the method's own inner runs).
std::recursive_mutex runMutex;
thread_local Monitor* console = nullptr;

void toConsole(const char* text) { console->print(text); }
void dropText(const char*) {}
int noKey() { return -1; }

class RunScope {
 public:
  RunScope(Monitor* monitor, Display display)
      : lock_(runMutex),
        sink_(currentConsoleSink()),
        keyReader_(currentKeyReader()),
        verbosity_(verbosityLevel()),
        console_(console) {
    console = monitor;
    setConsoleSink(display == Display::iter ? toConsole : dropText);
    setVerbosityLevel(0);
    setKeyReader(noKey);
    clearFailureMessage();
  }
  ~RunScope() {
    setConsoleSink(sink_);
    setKeyReader(keyReader_);
    setVerbosityLevel(verbosity_);
    console = console_;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
  ConsoleSink sink_;
  KeyReader keyReader_;
  int verbosity_;
  Monitor* console_;
};

ExitReason reasonOf(const RunWatch& watch, double rhoEnd) {
  if (!watch.ended) return ExitReason::unimprovable;
  switch (watch.end) {
    case RunEnd::rhoEnd:
      // Every variable fixed by its bounds: the run reports rho 0 after its one evaluation.
      if (watch.rho == 0) return ExitReason::fixed;
      if (watch.rho <= rhoEnd && watch.rho >= rhoEnd * (1 - kRhoEndRounding))
        return ExitReason::rhoEnd;
      return ExitReason::stalled;
    case RunEnd::iterationLimit:
      return ExitReason::iterationLimit;
    case RunEnd::monitorStop:
      return ExitReason::monitorStop;
    case RunEnd::standstill:
      return ExitReason::standstill;
    case RunEnd::target:
      return ExitReason::target;
    case RunEnd::unimprovable:
      return ExitReason::unimprovable;
    case RunEnd::failures:
      return ExitReason::failures;
    case RunEnd::penalty:
      return ExitReason::penalty;
    case RunEnd::fixed:
      return ExitReason::fixed;
    case RunEnd::notStationary:
      return ExitReason::notStationary;
    case RunEnd::unfollowedFace:
      return ExitReason::unfollowedFace;
  }
  return ExitReason::unimprovable;
}

// The core's own explanation of an early end, on one line.
std::string lastFailure() {
  std::string text = lastFailureMessage();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text.empty() ? "" : " " + text;
}

std::string messageOf(const Summary& s, const Options& o, int budget) {
  const std::string early = sentence("Stopped at rho = %g, before rhoEnd (%g): ", s.rho, o.rhoEnd);
  switch (s.reason) {
    case ExitReason::rhoEnd:
      return sentence("The sampling distance rho reached rhoEnd (%g).", o.rhoEnd);
    case ExitReason::fixed:
      return "The bounds and constraints leave one point: one evaluation, no search.";
    case ExitReason::standstill:
      return sentence("The best point stopped moving (rho = %g).", s.rho);
    case ExitReason::target:
      return "The target value was reached.";
    case ExitReason::iterationLimit:
      return sentence("The iteration budget (%d) is spent.", o.maxIterations);
    case ExitReason::evaluationLimit:
      return sentence("The evaluation budget (%d calls of f) is spent.", budget);
    case ExitReason::monitorStop:
      return "Stopped by the monitor.";
    case ExitReason::unimprovable:
      return early + "the model could not be improved." + lastFailure();
    case ExitReason::failures:
      return early + "the evaluations of f kept failing." + lastFailure();
    case ExitReason::penalty:
      return early + "the penalty step found no step that satisfies the constraints.";
    case ExitReason::stalled:
      return sentence(
          "Stopped at rho = %g, above rhoEnd (%g): rho reached the resolution of the best "
          "point.",
          s.rho, o.rhoEnd);
    case ExitReason::notStationary:
      return sentence(
          "rho reached rhoEnd (%g), but the model's gradient at x is not small, or the model is "
          "too far from f there to tell: x is not shown to be a minimiser (badly scaled "
          "variables? rescale them, or start again from x).",
          o.rhoEnd);
    case ExitReason::unfollowedFace:
      return sentence(
          "rho reached rhoEnd (%g), but f fails beyond a face through x that the steps could "
          "not follow: the model still decreases along it, or the evaluations around x leave "
          "its direction open, so x is not converged.",
          o.rhoEnd);
  }
  return "";
}

std::string fullMessageOf(const Summary& s, const Options& o, int budget) {
  if (s.feasible) return messageOf(s, o, budget);
  return sentence("No feasible point was found (constraint violation %g). ", s.maxViolation) +
         messageOf(s, o, budget);
}

Summary summarize(ProblemObjective& objective, const Problem& problem, const Options& options,
                  const RunWatch& watch, bool budgetSpent) {
  const int n = problem.dimension();
  Summary s;
  s.layout =
      MultiplierLayout(n, problem.linearCount(), problem.inequalityCount, problem.equalityCount);
  const bool solved = objective.xBest.size() == n;
  s.hasAnswer = solved;
  s.x =
      solved ? std::vector<double>(objective.xBest.data(), objective.xBest.data() + n) : problem.x0;
  s.f = solved ? objective.valueBest : std::numeric_limits<double>::quiet_NaN();
  s.multipliers.assign(static_cast<size_t>(s.layout.size()), 0.0);
  s.hasMultipliers = objective.lambda.size() == s.layout.size() && s.layout.size() > 0;
  if (s.hasMultipliers)
    for (int k = 0; k < s.layout.size(); k++) s.multipliers[k] = objective.lambda[k];
  s.evaluations = objective.calls;
  s.failedEvaluations = objective.failures;
  s.iterations = watch.iteration;
  s.rhoReductions = watch.rhoReductions;
  s.rho = watch.rho;
  s.reason = budgetSpent ? ExitReason::evaluationLimit : reasonOf(watch, options.rhoEnd);
  s.violationMeasured = solved && (options.measureAnswer || objective.isConstrained == 0);
  if (s.violationMeasured) {
    const Vector x(n, s.x.data());
    s.maxViolation = objective.violationAt(x);
    s.feasible = objective.isConstrained == 0 || objective.isFeasible(x);
  } else if (solved) {
    s.maxViolation = std::numeric_limits<double>::quiet_NaN();
  }
  // After the last measurement: the count holds every call.
  s.constraintCalls = objective.constraintCalls;
  s.message = fullMessageOf(s, options, options.evaluationBudget(n));
  const Matrix& data = objective.data;
  s.traceLines = data.lineCount();
  s.trace.reserve(static_cast<size_t>(s.traceLines) * (n + 2));
  for (int i = 0; i < s.traceLines; i++) s.trace.insert(s.trace.end(), data[i], data[i] + n + 2);
  s.rounds = objective.rounds;
  for (int i = 0; i < s.traceLines; i++) s.traceRounds.push_back(objective.roundOfLine(i));
  return s;
}

}  // namespace

RhoStartTooSmall::RhoStartTooSmall(const std::string& message, double smallest)
    : std::invalid_argument(message), bound(smallest) {}

FirstDesign firstDesign(const Problem& problem, const Options& options) {
  std::string error = problem.check();
  if (error.empty()) error = options.check(problem);
  if (!error.empty()) throw std::invalid_argument(error);
  const ProblemObjective objective(problem, options);
  const int n = problem.dimension();
  FirstDesign design;
  design.design = objective.plan.design;
  design.gaveWay = objective.plan.gaveWay;
  design.spendsBudget = objective.plan.spendsBudget;
  design.points = initialPointCount(design.design, n);
  design.fullDesignPoints = initialPointCount(InitialPoints::full, n);
  design.name = initialPointsName(design.design);
  return design;
}

void releaseProcessCaches() {
  multIndCache.release();
  releaseTrustRegionScratch();
}

Summary solve(const Problem& problem, const Options& options, Monitor* monitor) {
  std::string error = problem.check();
  if (error.empty()) error = options.check(problem);
  if (!error.empty()) throw std::invalid_argument(error);
  Monitor standardOutput;
  RunScope scope(monitor != nullptr ? monitor : &standardOutput, options.display);

  ProblemObjective objective(problem, options);
  // Declared after the objective, so that the wrapper is destroyed first.
  std::unique_ptr<CorrectScaleOF> rescaled;
  ObjectiveFunction* chosen = &objective;
  if (options.scaling == Scaling::automatic) {
    rescaled = std::make_unique<CorrectScaleOF>(&objective, options.narrowestScaledWidth);
    chosen = rescaled.get();
  } else if (options.scaling == Scaling::factors) {
    const Vector factors(problem.dimension(), options.scalingFactors.data());
    rescaled = std::make_unique<CorrectScaleOF>(&objective, factors);
    chosen = rescaled.get();
  }
  // rhoStart is a distance in the run's coordinates (the rescaled ones when rescaling).
  const double bound = rhoStartBound(chosen->xStart.normInf());
  if (!(options.rhoStart > bound))
    throw RhoStartTooSmall(
        sentence("rhoStart (%g) is too small: a first model needs rhoStart above %g here "
                 "(beyond the resolution of the start point, with rhoStart^2 a normal number).",
                 options.rhoStart, bound),
        bound);
  RunWatch watch(monitor, &objective, rescaled != nullptr ? &rescaled->rescaling : nullptr,
                 options.violationInProgress);
  double target = options.target.value_or(0);
  // niter counts the passes through the head of the loop, the last one included.
  const int niter = options.maxIterations == Options::kNoLimit || options.maxIterations == INT_MAX
                        ? 0
                        : options.maxIterations + 1;
  bool budgetSpent = false;
  try {
    RunSettings settings;
    settings.noiseAbsolute = options.noiseAbsolute;
    settings.noiseRelative = options.noiseRelative;
    settings.initialPoints = objective.plan.design;
    settings.exactConstraints = options.exactConstraints;
    settings.fullDesignEndsWhenDone = objective.endsWhenDone;
    runOptimizer(options.rhoStart, options.rhoEnd, niter, chosen,
                 options.target ? &target : nullptr, &watch, settings);
  } catch (const EvaluationLimitReached&) {
    // The wrapper and everything of the run are released; the record is the user's.
    rescaled.reset();
    takeBestRecorded(&objective);
    budgetSpent = true;
  }
  rescaled.reset();
  if (!budgetSpent) takeBetterRecorded(&objective);
  Summary summary = summarize(objective, problem, options, watch, budgetSpent);
  if (options.display == Display::final)
    console->print(sentence("TALMIR: f=%.10g after %d evaluations and %d iterations, rho=%g: %s\n",
                            summary.f, summary.evaluations, summary.iterations, summary.rho,
                            summary.message.c_str())
                       .c_str());
  return summary;
}

}  // namespace TALMIR
