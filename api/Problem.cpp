/*
 * Decides whether a problem is well formed before any of its functions is called. The entry point
 * tests the dimension, start point and objective, then runs the helpers for bounds, linear rows
 * and non-linear constraints in that order, each only if the previous one found nothing. Later
 * helpers lean on earlier results: the row index divides by n, and the constraint limit takes a
 * row count already known to fit an int. An empty string means no fault.
 */
#include "api/Problem.h"

#include <cmath>
#include <cstdint>

#include "api/sentence.h"
#include "model/modelSize.h"

namespace TALMIR {

namespace {

// The first entry of values that is not finite, or -1.
int firstNonFinite(const std::vector<double>& values) {
  for (size_t i = 0; i < values.size(); i++)
    if (!std::isfinite(values[i])) return static_cast<int>(i);
  return -1;
}

// An empty vector means no bounds on that side and is skipped. Infinite entries pass, because they
// mark absent bounds; only NaN is refused.
std::string checkBounds(const Problem& p, int n) {
  const std::vector<double>* bounds[2] = {&p.lower, &p.upper};
  const char* names[2] = {"lower", "upper"};
  for (int k = 0; k < 2; k++) {
    const std::vector<double>& v = *bounds[k];
    if (!v.empty() && static_cast<int>(v.size()) != n)
      return sentence("%s has %zu entries; the problem has %d variables (or leave it empty).",
                      names[k], v.size(), n);
    for (size_t i = 0; i < v.size(); i++)
      if (std::isnan(v[i]))
        return sentence("%s[%zu] is NaN; an absent bound is -inf (lower) or +inf (upper).",
                        names[k], i);
  }
  if (p.lower.empty() || p.upper.empty()) return "";
  // Equal bounds are allowed and fix the variable. NaN was excluded above, so this comparison
  // cannot miss a bad pair.
  for (int i = 0; i < n; i++)
    if (p.lower[i] > p.upper[i])
      return sentence(
          "lower[%d] (%.15g) is above upper[%d] (%.15g): no point satisfies the bounds.", i,
          p.lower[i], i, p.upper[i]);
  return "";
}

std::string checkLinear(const Problem& p, int n) {
  // Counts are widened to 64 bits so that m * n does not overflow an int before it is compared
  // with the number of values.
  const std::int64_t m = static_cast<std::int64_t>(p.b.size());
  if (static_cast<std::int64_t>(p.linearRows.size()) != m * n)
    return sentence("linearRows has %zu values; %lld rows of %d variables need %lld.",
                    p.linearRows.size(), static_cast<long long>(m), n,
                    static_cast<long long>(m * n));
  // Multiplier indices start with 2n bounds followed by the m rows, so this keeps 2n + m within an
  // int.
  if (m > INT32_MAX - 2 * std::int64_t{n})
    return sentence("%lld linear rows: at most 2^31 - 1 - 2n are supported.",
                    static_cast<long long>(m));
  const int badRow = firstNonFinite(p.linearRows);
  // The position in the flat array becomes a row number by division: with n = 3, entry 7 lies in
  // row 2, counted from 0.
  if (badRow >= 0)
    return sentence("linearRows: row %d has a value that is NaN or infinite.", badRow / n);
  const int badB = firstNonFinite(p.b);
  if (badB >= 0) return sentence("b[%d] is NaN or infinite.", badB);
  return "";
}

std::string checkNonLinear(const Problem& p, int n) {
  if (p.inequalityCount < 0 || p.equalityCount < 0)
    return "inequalityCount and equalityCount must not be negative.";
  // Either form of the function will do, all constraints at once or one at a time. With a count of
  // zero neither is needed.
  if (p.inequalityCount > 0 && !p.inequalities && !p.inequality)
    return "inequalityCount is positive but inequalities is not set.";
  if (p.equalityCount > 0 && !p.equalities && !p.equality)
    return "equalityCount is positive but equalities is not set.";
  // Two forms of one function are refused even when its count is zero.
  if ((p.inequalities && p.inequality) || (p.equalities && p.equality))
    return "inequalities and inequality (equalities and equality) are two forms of one "
           "function: set one of them.";
  const std::int64_t limit = maxNLConstraints(n, p.linearCount());
  // Widening the first operand makes the sum 64-bit, so two large int counts cannot overflow
  // before the comparison.
  const std::int64_t count = std::int64_t{p.inequalityCount} + p.equalityCount;
  if (count > limit)
    return sentence(
        "%lld non-linear constraints: at most %lld are supported for %d variables (a quadratic "
        "model of each must fit in %d MB).",
        static_cast<long long>(count), static_cast<long long>(limit), n,
        static_cast<int>(kModelMemoryLimit >> 20));
  return "";
}

}  // namespace

std::string Problem::check() const {
  const int n = dimension();
  // The dimension is settled first, since the later checks size their vectors by n and divide by
  // it.
  if (n == 0) return "x0 is empty: the problem needs at least one variable.";
  if (n > kMaxDimension)
    return sentence(
        "x0 has %d entries: at most %d variables are supported (the model of n variables needs "
        "about 8((n+1)(n+2)/2)^2 bytes, limit %d MB).",
        n, kMaxDimension, static_cast<int>(kModelMemoryLimit >> 20));
  const int bad = firstNonFinite(x0);
  if (bad >= 0) return sentence("x0[%d] is NaN or infinite; the start point must be finite.", bad);
  if (!objective) return "objective is not set.";
  std::string error = checkBounds(*this, n);
  if (error.empty()) error = checkLinear(*this, n);
  if (error.empty()) error = checkNonLinear(*this, n);
  return error;
}

}  // namespace TALMIR
