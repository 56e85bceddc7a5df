/*
 * Turns the evaluation setting into a concrete budget and vets the settings against a problem.
 * Checking stops at the first fault and returns its sentence, so an empty string means that every
 * test passed. The solve and firstDesign calls run Problem::check before this one, so the
 * dimension used here is already at least 1. Nothing is modified and no user function is called.
 */
#include "api/Options.h"

#include <climits>
#include <cmath>

#include "api/Problem.h"
#include "api/sentence.h"

namespace TALMIR {

namespace {

// An empty trace passes, since it holds zero whole lines. With n = 2 a line is 4 values wide: 12
// values make 3 lines, while 10 leave a remainder of 2 and are refused.
std::string checkInitialTrace(const std::vector<double>& trace, int n) {
  const size_t width = static_cast<size_t>(n) + 2;
  if (trace.size() % width != 0)
    return sentence(
        "initialTrace has %zu values, not a whole number of lines of n + 2 = %zu (the point, "
        "the value, the error flag).",
        trace.size(), width);
  // The solve stores the number of lines in an int.
  if (trace.size() / width > static_cast<size_t>(INT_MAX))
    return "initialTrace has more than 2^31 - 1 lines.";
  for (size_t line = 0; line < trace.size() / width; line++) {
    const double* v = trace.data() + line * width;
    for (int j = 0; j < n; j++)
      if (!std::isfinite(v[j]))
        return sentence("line %zu of initialTrace has a coordinate that is NaN or infinite.", line);
    const double flag = v[n + 1];
    // The negated test also refuses NaN, and the magnitude limit keeps the flag within the range
    // of an int.
    if (!(std::isfinite(flag) && flag == std::trunc(flag) && std::fabs(flag) < 2147483648.0))
      return sentence("line %zu of initialTrace has an error flag that is not a whole number.",
                      line);
    // A successful line is taken instead of a call of f: its value must be one f could give.
    if (flag == 0 && !std::isfinite(v[n]))
      return sentence(
          "line %zu of initialTrace is a successful evaluation (error flag 0) whose value is "
          "not finite.",
          line);
  }
  return "";
}

std::string checkScaling(const Options& o, int n) {
  if (o.scaling != Scaling::factors) {
    if (!o.scalingFactors.empty())
      return "scalingFactors are given but scaling is not Scaling::factors.";
    // The cap applies to automatic rescaling alone; with no scaling or with given factors,
    // rhoStart is in other units and may be larger.
    if (o.scaling == Scaling::automatic && o.rhoStart > Options::kMaxAutomaticRhoStart)
      return sentence(
          "rhoStart (%g) is above %g with automatic rescaling, where the problem has unit "
          "scale: take rhoStart = 0.1, or give the scaling factors (or none).",
          o.rhoStart, Options::kMaxAutomaticRhoStart);
    return "";
  }
  if (static_cast<int>(o.scalingFactors.size()) != n)
    return sentence("scalingFactors has %zu entries; the problem has %d variables.",
                    o.scalingFactors.size(), n);
  for (size_t i = 0; i < o.scalingFactors.size(); i++)
    if (!(std::isfinite(o.scalingFactors[i]) && o.scalingFactors[i] > 0))
      return sentence("scalingFactors[%zu] (%g) must be a positive finite number.", i,
                      o.scalingFactors[i]);
  return "";
}

}  // namespace

int Options::evaluationBudget(int n) const {
  if (maxEvaluations != kDefaultBudget) return maxEvaluations;
  // The product is formed in 64 bits and then capped: n = 3 gives 1500, while n = 4294968 would
  // give 2147484000, which is above INT_MAX.
  const long long budget = static_cast<long long>(kEvaluationsPerVariable) * n;
  return budget > INT_MAX ? INT_MAX : static_cast<int>(budget);
}

std::string Options::check(const Problem& problem) const {
  const int n = problem.dimension();
  if (!(std::isfinite(rhoEnd) && rhoEnd >= 0))
    return sentence("rhoEnd (%g) must be a finite number >= 0.", rhoEnd);
  // Written as a negated condition so that NaN fails too. The finiteness tests come before the
  // comparisons with rhoEnd and the scaling cap, which a NaN would slip through.
  if (!(std::isfinite(rhoStart) && rhoStart > 0))
    return sentence("rhoStart (%g) must be a finite number > 0.", rhoStart);
  // Equal values are accepted.
  if (rhoStart < rhoEnd)
    return sentence("rhoStart (%g) is below rhoEnd (%g): rho only shrinks.", rhoStart, rhoEnd);
  if (maxIterations < kNoLimit)
    return sentence("maxIterations (%d) must be >= 0, or kNoLimit.", maxIterations);
  // This lets through both sentinels, -1 for no limit and 0 for the default budget.
  if (maxEvaluations < kNoLimit)
    return sentence("maxEvaluations (%d) must be >= 1, kDefaultBudget or kNoLimit.",
                    maxEvaluations);
  std::string error = checkScaling(*this, n);
  if (!error.empty()) return error;
  if (!(std::isfinite(noiseAbsolute) && noiseAbsolute >= 0 && std::isfinite(noiseRelative) &&
        noiseRelative >= 0))
    return "noiseAbsolute and noiseRelative must be finite numbers >= 0.";
  if (!(std::isfinite(narrowestScaledWidth) && narrowestScaledWidth >= 0))
    return sentence("narrowestScaledWidth (%g) must be a finite number >= 0.",
                    narrowestScaledWidth);
  if (batchSize < 1) return sentence("batchSize (%d) must be >= 1.", batchSize);
  if (target && !std::isfinite(*target))
    return sentence("target (%g) must be finite (or unset).", *target);
  return checkInitialTrace(initialTrace, n);
}

}  // namespace TALMIR
