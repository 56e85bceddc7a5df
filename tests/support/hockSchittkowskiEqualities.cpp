/*
 * Builds a table of small minimisation problems with non-linear equality constraints, each made of
 * a start point, plain functions for f, c(x) >= 0 and h(x) = 0, and a reference optimum. A caller
 * picks a label, and the factory passes that problem's functions to the constructor, which stores
 * them and sets the start point and constraint counts of the base class. An optimizer then goes
 * through eval and evalNLConstraint, which log every point they see. The violation and
 * stationarity checks call the stored functions directly, so checking a result leaves those
 * counters and logs unchanged. Constraint indices run over the inequalities first and then the
 * equalities.
 */
#include "support/hockSchittkowskiEqualities.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "numeric/utilities.h"

namespace TALMIR {
namespace testing_support {

namespace {

double sq(double v) { return v * v; }

// At namespace scope, so the captureless lambdas of the table can read it.
const double kSqrt2 = std::sqrt(2.0);

using Functions = std::vector<ScalarFunction>;

}  // namespace

// The vectors and functions are taken by value and moved into the members, so the body must read
// label, inequalities_ and equalities_, not the moved-from parameters.
EqualityProblem::EqualityProblem(std::string problemLabel, std::vector<double> start,
                                 ScalarFunction objective, std::vector<ScalarFunction> inequalities,
                                 std::vector<ScalarFunction> equalities, double optimalValue,
                                 std::vector<double> optimum)
    : label(std::move(problemLabel)),
      fOptimum(optimalValue),
      xOptimum(std::move(optimum)),
      f_(std::move(objective)),
      inequalities_(std::move(inequalities)),
      equalities_(std::move(equalities)) {
  // name is a fixed-size buffer and gets at most the first 8 characters, so "circleStrip" becomes
  // "circleSt" there while label keeps the full text.
  std::snprintf(name, sizeof name, "%s", label.substr(0, 8).c_str());
  xStart = Vector(static_cast<int>(start.size()), start.data());
  nNLConstraints = static_cast<int>(inequalities_.size());
  nNLEqualities = static_cast<int>(equalities_.size());
  // Comes after the start point and the constraint counts are set; setBounds makes the same call
  // again once it has replaced the bounds.
  initTolLC();
}

// Replaces both bounds at once, with one entry per variable in each vector. It has to run before
// the problem is handed to an optimizer, because initTolLC is repeated here for the new bounds.
void EqualityProblem::setBounds(const std::vector<double>& lower,
                                const std::vector<double>& upper) {
  bl = Vector(static_cast<int>(lower.size()), lower.data());
  bu = Vector(static_cast<int>(upper.size()), upper.data());
  initTolLC();
}

namespace {

// Uses the raw bytes of the coordinates as a key, so two points match only if every double is
// bit-identical. Points that differ by one rounding step are different keys, and so are 0.0 and
// -0.0.
std::string bitsOf(const Vector& x) {
  return std::string(reinterpret_cast<const char*>(x.data()),
                     static_cast<std::size_t>(x.size()) * sizeof(double));
}

}  // namespace

// Records the point as well as the count, since callsAwayFromEvaluations later compares constraint
// calls with this set. The error flag is always cleared: these problems never report a failed
// evaluation.
double EqualityProblem::eval(const Vector& x, int* errorFlag) {
  objectiveEvaluations++;
  evaluated_.insert(bitsOf(x));
  *errorFlag = 0;
  const double value = f_(x);
  updateCounter(value, x, 0);
  return value;
}

// Expects j below the number of inequalities plus equalities; there is no range check.
double EqualityProblem::evalNLConstraint(int j, const Vector& x, int* errorFlag) {
  constraintCalls++;
  const std::string point = bitsOf(x);
  // insert reports false when the key is already there, which marks a repeated call. The index in
  // front of the point keeps constraints apart: asking for h_0 and h_1 of HS8 at one point is not
  // a repeat, asking twice for h_0 is.
  if (!called_.insert(std::to_string(j) + ":" + point).second) repeatedCalls++;
  // Only calls made after the first objective evaluation keep their point. Whether that point was
  // evaluated is not decided here, because eval may reach it after the constraint call.
  if (objectiveEvaluations == 0)
    callsBeforeFirstEvaluation++;
  else
    callsAfterFirstEvaluation_.push_back(point);
  *errorFlag = 0;
  // For circleStrip, with one inequality, j = 0 is the strip and j = 1 the circle; for HS8,
  // without inequalities, j = 0 and j = 1 are both equalities.
  return j < nNLConstraints ? inequalities_[j](x) : equalities_[j - nNLConstraints](x);
}

// Counts calls, not distinct points: two constraints asked at one unevaluated point add 2. The
// answer reflects the evaluations made so far, so it can drop when eval later visits a logged
// point.
int EqualityProblem::callsAwayFromEvaluations() const {
  int away = 0;
  for (const std::string& point : callsAfterFirstEvaluation_)
    if (evaluated_.count(point) == 0) away++;
  return away;
}

// Largest |h(x)|, as an equality is violated on either side of 0; the result is 0 when there are
// no equalities.
double EqualityProblem::equalityViolation(const Vector& x) const {
  double v = 0;
  for (const ScalarFunction& h : equalities_) v = maxOf(v, absValue(h(x)));
  return v;
}

// Largest amount by which an inequality or a bound is missed, and 0 if none is. For circleStrip at
// (3, 3) the strip gives 0.6 - 3 = -2.4, hence a violation of at least 2.4.
double EqualityProblem::inequalityViolation(const Vector& x) const {
  double v = 0;
  for (const ScalarFunction& c : inequalities_) v = maxOf(v, -c(x));
  for (int i = 0; i < x.size(); i++) {
    // The size tests let a bound vector be shorter than x, or empty; variables past its end count
    // as unbounded on that side.
    if (i < bl.size()) v = maxOf(v, bl[i] - x[i]);
    if (i < bu.size()) v = maxOf(v, x[i] - bu[i]);
  }
  return v;
}

namespace {

// The gradient of g at x by central differences of step 1e-6 (max(1, |x_i|)).
Vector differenceGradient(const ScalarFunction& g, const Vector& x) {
  Vector d(x.size());
  for (int i = 0; i < x.size(); i++) {
    // The step grows with the coordinate so that it is not lost in rounding for large values, and
    // the floor of 1 keeps it nonzero at x_i = 0. For x_i = 35 it is 3.5e-5, for x_i = 0 it is
    // 1e-6.
    const double step = 1e-6 * maxOf(1.0, absValue(x[i]));
    // Fresh clones for each coordinate, so that only x_i is shifted and x itself stays as it was.
    Vector plus = x.clone(), minus = x.clone();
    plus[i] += step;
    minus[i] -= step;
    d[i] = (g(plus) - g(minus)) / (2 * step);
  }
  return d;
}

}  // namespace

Vector EqualityProblem::objectiveGradient(const Vector& x) const {
  return differenceGradient(f_, x);
}

// Starts from grad f and subtracts each multiplier times its constraint gradient, then returns the
// largest remaining entry in absolute value. The gradients are difference quotients, so even at an
// exact optimum the result is only near 0, and tests need a tolerance.
double EqualityProblem::stationarityResidual(const Vector& x, const Vector& multipliers) const {
  const int n = x.size();
  const int m = A.lineCount();
  Vector r = objectiveGradient(x);
  for (int i = 0; i < n; i++) {
    // The gradient of x_i - bl_i is +1 in entry i and that of bu_i - x_i is -1, hence the opposite
    // signs of the two updates.
    if (multipliers[i] > 0) r[i] -= multipliers[i];
    if (multipliers[n + i] > 0) r[i] += multipliers[n + i];
  }
  // Non-linear multipliers come after 2n bound entries and m linear ones: with n = 3 and m = 0, as
  // in HS60, they start at index 6.
  const int first = 2 * n + m;
  for (int j = 0; j < nonLinearCount(); j++) {
    const double mu = multipliers[first + j];
    // An equality may push from either side, so its multiplier counts with any sign. A negative
    // multiplier of an inequality is not admissible and is left out, so whatever it would have
    // cancelled stays in the residual.
    if (mu == 0 || (j < nNLConstraints && mu < 0)) continue;
    const Vector g = differenceGradient(
        j < nNLConstraints ? inequalities_[j] : equalities_[j - nNLConstraints], x);
    for (int i = 0; i < n; i++) r[i] -= mu * g[i];
  }
  return r.normInf();
}

// Each label here has a matching branch in makeEqualityProblem; a new problem needs both, or tests
// looping over this list get nullptr for it.
std::vector<std::string> equalityProblemLabels() {
  return {"HS6",  "HS7",  "HS8",  "HS9",  "HS26", "HS27", "HS39",   "HS40",
          "HS42", "HS46", "HS47", "HS48", "HS49", "HS50", "HS51",   "HS52",
          "HS56", "HS60", "HS61", "HS77", "HS78", "HS79", "circle", "circleStrip"};
}

// Compares the label with each entry and builds a fresh problem, so counters and logs are not
// shared between tests. Where the last argument of make is empty, xOptimum is empty too and only
// fOptimum can be compared.
std::unique_ptr<EqualityProblem> makeEqualityProblem(const std::string& label) {
  auto make = [&](std::vector<double> start, ScalarFunction f, Functions inequalities,
                  Functions equalities, double fStar, std::vector<double> xStar) {
    return std::make_unique<EqualityProblem>(label, std::move(start), std::move(f),
                                             std::move(inequalities), std::move(equalities), fStar,
                                             std::move(xStar));
  };
  // The nearest point of the unit circle to (2, 2) lies on the diagonal, at x1 = x2 = sqrt(0.5),
  // which gives f = 2 (2 - sqrt(0.5))^2, about 3.343.
  if (label == "circle")
    return make({0, 0}, [](const Vector& x) { return sq(x[0] - 2) + sq(x[1] - 2); }, {},
                {[](const Vector& x) { return sq(x[0]) + sq(x[1]) - 1; }},
                sq(2 - std::sqrt(0.5)) * 2, {std::sqrt(0.5), std::sqrt(0.5)});
  // The circle and the strip 0.6 - x1 >= 0 from (3, 3), which violates both (the start is
  // moved into the strip, the steps bring it onto the circle): x* = (0.6, 0.8).
  if (label == "circleStrip")
    return make({3, 3}, [](const Vector& x) { return sq(x[0] - 2) + sq(x[1] - 2); },
                {[](const Vector& x) { return 0.6 - x[0]; }},
                {[](const Vector& x) { return sq(x[0]) + sq(x[1]) - 1; }}, sq(1.4) + sq(1.2),
                {0.6, 0.8});
  if (label == "HS6")
    return make({-1.2, 1}, [](const Vector& x) { return sq(1 - x[0]); }, {},
                {[](const Vector& x) { return 10 * (x[1] - sq(x[0])); }}, 0, {1, 1});
  if (label == "HS7")
    return make({2, 2}, [](const Vector& x) { return std::log(1 + sq(x[0])) - x[1]; }, {},
                {[](const Vector& x) { return sq(1 + sq(x[0])) + sq(x[1]) - 4; }}, -std::sqrt(3.0),
                {0, std::sqrt(3.0)});
  // The objective is constant, so this is purely a search for a feasible point. Swapping x1 and x2
  // or negating both gives another solution, so no single x* is listed.
  if (label == "HS8")
    return make({2, 1}, [](const Vector&) { return -1.0; }, {},
                {[](const Vector& x) { return sq(x[0]) + sq(x[1]) - 25; },
                 [](const Vector& x) { return x[0] * x[1] - 9; }},
                -1, {});
  if (label == "HS9")
    return make(
        {0, 0},
        [](const Vector& x) { return std::sin(M_PI * x[0] / 12) * std::cos(M_PI * x[1] / 16); }, {},
        {[](const Vector& x) { return 4 * x[0] - 3 * x[1]; }}, -0.5, {});
  if (label == "HS26")
    return make(
        {-2.6, 2, 2}, [](const Vector& x) { return sq(x[0] - x[1]) + std::pow(x[1] - x[2], 4); },
        {}, {[](const Vector& x) { return (1 + sq(x[1])) * x[0] + std::pow(x[2], 4) - 3; }}, 0, {});
  if (label == "HS27")
    return make({2, 2, 2},
                [](const Vector& x) { return 0.01 * sq(x[0] - 1) + sq(x[1] - sq(x[0])); }, {},
                {[](const Vector& x) { return x[0] + sq(x[2]) + 1; }}, 0.04, {-1, 1, 0});
  // The squares of x3 and x4 act as slacks: the equalities say x2 >= x1^3 and x2 <= x1^2, which
  // forces x1 <= 1 and so f >= -1.
  if (label == "HS39")
    return make({2, 2, 2, 2}, [](const Vector& x) { return -x[0]; }, {},
                {[](const Vector& x) { return x[1] - std::pow(x[0], 3) - sq(x[2]); },
                 [](const Vector& x) { return sq(x[0]) - x[1] - sq(x[3]); }},
                -1, {1, 1, 0, 0});
  // Negating x3 and x4 together changes neither f nor a constraint, so the minimum is reached at
  // more than one point.
  if (label == "HS40")
    return make({0.8, 0.8, 0.8, 0.8}, [](const Vector& x) { return -x[0] * x[1] * x[2] * x[3]; },
                {},
                {[](const Vector& x) { return std::pow(x[0], 3) + sq(x[1]) - 1; },
                 [](const Vector& x) { return sq(x[0]) * x[3] - x[2]; },
                 [](const Vector& x) { return sq(x[3]) - x[1]; }},
                -0.25, {});
  // x1 = 2 is fixed and contributes 1. The rest is the squared distance from (3, 4) to a circle of
  // radius sqrt(2), (5 - sqrt(2))^2 = 27 - 10 sqrt(2), which adds up to 28 - 10 sqrt(2).
  if (label == "HS42")
    return make(
        {1, 1, 1, 1},
        [](const Vector& x) { return sq(x[0] - 1) + sq(x[1] - 2) + sq(x[2] - 3) + sq(x[3] - 4); },
        {},
        {[](const Vector& x) { return x[0] - 2; },
         [](const Vector& x) { return sq(x[2]) + sq(x[3]) - 2; }},
        28 - 10 * kSqrt2, {2, 2, 0.6 * kSqrt2, 0.8 * kSqrt2});
  if (label == "HS46")
    return make({0.5 * kSqrt2, 1.75, 0.5, 2, 2},
                [](const Vector& x) {
                  return sq(x[0] - x[1]) + sq(x[2] - 1) + std::pow(x[3] - 1, 4) +
                         std::pow(x[4] - 1, 6);
                },
                {},
                {[](const Vector& x) { return sq(x[0]) * x[3] + std::sin(x[3] - x[4]) - 1; },
                 [](const Vector& x) { return x[1] + std::pow(x[2], 4) * sq(x[3]) - 2; }},
                0, {});
  // The start already satisfies all three equalities up to rounding: 2 + 2 - 1 - 3 = 0 for the
  // first.
  if (label == "HS47")
    return make({2, kSqrt2, -1, 2 - kSqrt2, 0.5},
                [](const Vector& x) {
                  return sq(x[0] - x[1]) + std::pow(x[1] - x[2], 3) + std::pow(x[2] - x[3], 4) +
                         std::pow(x[3] - x[4], 4);
                },
                {},
                {[](const Vector& x) { return x[0] + sq(x[1]) + std::pow(x[2], 3) - 3; },
                 [](const Vector& x) { return x[1] - sq(x[2]) + x[3] - 1; },
                 [](const Vector& x) { return x[0] * x[4] - 1; }},
                0, {1, 1, 1, 1, 1});
  if (label == "HS48")
    return make({3, 5, -3, 2, -2},
                [](const Vector& x) { return sq(x[0] - 1) + sq(x[1] - x[2]) + sq(x[3] - x[4]); },
                {},
                {[](const Vector& x) { return x[0] + x[1] + x[2] + x[3] + x[4] - 5; },
                 [](const Vector& x) { return x[2] - 2 * (x[3] + x[4]) + 3; }},
                0, {1, 1, 1, 1, 1});
  if (label == "HS49")
    return make({10, 7, 2, -3, 0.8},
                [](const Vector& x) {
                  return sq(x[0] - x[1]) + sq(x[2] - 1) + std::pow(x[3] - 1, 4) +
                         std::pow(x[4] - 1, 6);
                },
                {},
                {[](const Vector& x) { return x[0] + x[1] + x[2] + 4 * x[3] - 7; },
                 [](const Vector& x) { return x[2] + 5 * x[4] - 6; }},
                0, {1, 1, 1, 1, 1});
  if (label == "HS50")
    return make({35, -31, 11, 5, -5},
                [](const Vector& x) {
                  return sq(x[0] - x[1]) + sq(x[1] - x[2]) + std::pow(x[2] - x[3], 4) +
                         sq(x[3] - x[4]);
                },
                {},
                {[](const Vector& x) { return x[0] + 2 * x[1] + 3 * x[2] - 6; },
                 [](const Vector& x) { return x[1] + 2 * x[2] + 3 * x[3] - 6; },
                 [](const Vector& x) { return x[2] + 2 * x[3] + 3 * x[4] - 6; }},
                0, {1, 1, 1, 1, 1});
  if (label == "HS51")
    return make({2.5, 0.5, 2, -1, 0.5},
                [](const Vector& x) {
                  return sq(x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
                },
                {},
                {[](const Vector& x) { return x[0] + 3 * x[1] - 4; },
                 [](const Vector& x) { return x[2] + x[3] - 2 * x[4]; },
                 [](const Vector& x) { return x[1] - x[4]; }},
                0, {1, 1, 1, 1, 1});
  if (label == "HS52")
    return make({2, 2, 2, 2, 2},
                [](const Vector& x) {
                  return sq(4 * x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
                },
                {},
                {[](const Vector& x) { return x[0] + 3 * x[1]; },
                 [](const Vector& x) { return x[2] + x[3] - 2 * x[4]; },
                 [](const Vector& x) { return x[1] - x[4]; }},
                1859.0 / 349, {-33.0 / 349, 11.0 / 349, 180.0 / 349, -158.0 / 349, 11.0 / 349});
  if (label == "HS56") {
    // The angles make the start feasible: 4.2 sin^2(a) = 1 matches x1 = x2 = x3 = 1, and 7.2
    // sin^2(b) = 5 matches 1 + 2 + 2. The sines are periodic, so the optimal angles are not unique
    // and x* stays empty.
    const double a = std::asin(std::sqrt(1 / 4.2));
    const double b = std::asin(std::sqrt(5 / 7.2));
    return make(
        {1, 1, 1, a, a, a, b}, [](const Vector& x) { return -x[0] * x[1] * x[2]; }, {},
        {[](const Vector& x) { return x[0] - 4.2 * sq(std::sin(x[3])); },
         [](const Vector& x) { return x[1] - 4.2 * sq(std::sin(x[4])); },
         [](const Vector& x) { return x[2] - 4.2 * sq(std::sin(x[5])); },
         [](const Vector& x) { return x[0] + 2 * x[1] + 2 * x[2] - 7.2 * sq(std::sin(x[6])); }},
        -3.456, {});
  }
  if (label == "HS60") {
    auto problem = make(
        {2, 2, 2},
        [](const Vector& x) { return sq(x[0] - 1) + sq(x[0] - x[1]) + std::pow(x[1] - x[2], 4); },
        {}, {[](const Vector& x) {
          return x[0] * (1 + sq(x[1])) + std::pow(x[2], 4) - 4 - 3 * kSqrt2;
        }},
        0.0325682002513, {1.104859024, 1.196674194, 1.535262257});
    // make takes no bounds, so they are added to the finished problem before it is returned.
    problem->setBounds({-10, -10, -10}, {10, 10, 10});
    return problem;
  }
  // x2 and x3 enter the equalities only as squares; the linear terms +16 x2 and -24 x3 of f decide
  // their signs, negative and positive at x*.
  if (label == "HS61")
    return make({0, 0, 0},
                [](const Vector& x) {
                  return 4 * sq(x[0]) + 2 * sq(x[1]) + 2 * sq(x[2]) - 33 * x[0] + 16 * x[1] -
                         24 * x[2];
                },
                {},
                {[](const Vector& x) { return 3 * x[0] - 2 * sq(x[1]) - 7; },
                 [](const Vector& x) { return 4 * x[0] - sq(x[2]) - 11; }},
                -143.646142201, {5.326770157, -2.118998639, 3.210464239});
  if (label == "HS77")
    return make(
        {2, 2, 2, 2, 2},
        [](const Vector& x) {
          return sq(x[0] - 1) + sq(x[0] - x[1]) + sq(x[2] - 1) + std::pow(x[3] - 1, 4) +
                 std::pow(x[4] - 1, 6);
        },
        {},
        {[](const Vector& x) { return sq(x[0]) * x[3] + std::sin(x[3] - x[4]) - 2 * kSqrt2; },
         [](const Vector& x) { return x[1] + std::pow(x[2], 4) * sq(x[3]) - 8 - kSqrt2; }},
        0.24150513, {1.166172, 1.182111, 1.380257, 1.506036, 0.6109203});
  // Negating x4 and x5 together leaves f and all the equalities unchanged, so there is no single
  // x* to list.
  if (label == "HS78")
    return make(
        {-2, 1.5, 2, -1, -1}, [](const Vector& x) { return x[0] * x[1] * x[2] * x[3] * x[4]; }, {},
        {[](const Vector& x) { return sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]) - 10; },
         [](const Vector& x) { return x[1] * x[2] - 5 * x[3] * x[4]; },
         [](const Vector& x) { return std::pow(x[0], 3) + std::pow(x[1], 3) + 1; }},
        -2.91970041, {});
  if (label == "HS79")
    return make(
        {2, 2, 2, 2, 2},
        [](const Vector& x) {
          return sq(x[0] - 1) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + std::pow(x[2] - x[3], 4) +
                 std::pow(x[3] - x[4], 4);
        },
        {},
        {[](const Vector& x) { return x[0] + sq(x[1]) + std::pow(x[2], 3) - 2 - 3 * kSqrt2; },
         [](const Vector& x) { return x[1] - sq(x[2]) + x[3] + 2 - 2 * kSqrt2; },
         [](const Vector& x) { return x[0] * x[4] - 2; }},
        0.0787768209, {1.191127, 1.362603, 1.472818, 1.635017, 1.679081});
  // An unknown label is not an error here; the caller has to test the pointer before using it.
  return nullptr;
}

}  // namespace testing_support
}  // namespace TALMIR
