/*
 * Builds optimisation test problems whose optimum, active constraints and multipliers are known,
 * and provides the measures to check a solution against them. A label is looked up in definition()
 * and then in the extended table, and the record found becomes a TableProblem. eval and
 * evalNLConstraint count their calls, and separately those made outside the bounds and linear
 * constraints; the violation, gradient and residual methods leave these counts alone. One
 * numbering k of the constraints runs through it all: n lower bounds, n upper bounds, the linear
 * lines, then the non-linear constraints. The active sets in the definitions use the same
 * numbering.
 */
#include "support/hockSchittkowski.h"

#include <cmath>
#include <cstdio>

#include "numeric/utilities.h"
#include "support/hockSchittkowskiTableProblem.h"

namespace TALMIR {
namespace testing_support {

namespace {

// sqrt(3), which HS24 uses throughout.
const double kRoot3 = std::sqrt(3.0);

// Copies the entries one by one, so the vector does not depend on the list it came from. The
// length of the list sets the dimension; an empty list gives an empty vector.
Vector vectorOf(const std::vector<double>& values) {
  Vector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.size(); i++) v[i] = values[i];
  return v;
}

}  // namespace

// The dimension is not passed separately: it comes with the length of start, which must match that
// of optimum. The problem begins with default bounds, and setBounds and setLinearConstraints add
// to that.
HockSchittkowskiProblem::HockSchittkowskiProblem(const char* problemLabel,
                                                 const std::vector<double>& start,
                                                 const std::vector<double>& optimum,
                                                 double optimalValue)
    : label(problemLabel), xOptimum(vectorOf(optimum)), fOptimum(optimalValue) {
  // snprintf cuts a label that is too long for name instead of writing past its end.
  std::snprintf(name, sizeof name, "%s", problemLabel);
  xStart = vectorOf(start);
  setDefaultBounds();
}

// Both lists need at least n() entries, since the loop does not check their lengths. A missing
// bound is entered as -INF or INF, the values constraintExists compares with.
void HockSchittkowskiProblem::setBounds(const std::vector<double>& lower,
                                        const std::vector<double>& upper) {
  for (int i = 0; i < n(); i++) {
    bl[i] = lower[i];
    bu[i] = upper[i];
  }
}

// Stores constraints of the form A x >= b, so the constant of a constraint changes sign on its way
// into b. For 6 - x1 - sqrt3 x2 >= 0 the line is (-1, -sqrt3) and the right-hand side is -6. Each
// line needs n() entries, and rightHandSides one entry per line, because constraintValue reads
// b[l] for each line l of A.
void HockSchittkowskiProblem::setLinearConstraints(const std::vector<std::vector<double>>& lines,
                                                   const std::vector<double>& rightHandSides) {
  A = Matrix(static_cast<int>(lines.size()), n());
  for (int i = 0; i < A.lineCount(); i++)
    for (int j = 0; j < n(); j++) A[i][j] = lines[i][j];
  b = vectorOf(rightHandSides);
}

// The two lists run in parallel: multipliers[i] belongs to constraint active[i], numbered as in
// constraintValue. For HS21, {0} with {0.04} puts the multiplier 0.04 on the lower bound of x1.
// Constraints not listed have multiplier 0.
void HockSchittkowskiProblem::finishSetup(const std::vector<int>& active,
                                          const std::vector<double>& multipliers) {
  activeAtOptimum = active;
  multipliersAtOptimum = multipliers;
  initTolLC();
}

// Default for problems without non-linear constraints. A value of 0 satisfies c(x) >= 0, so it
// would add nothing to nonlinearViolation.
double HockSchittkowskiProblem::nonlinearConstraint(int, const Vector&) const { return 0; }

// g is passed by value, yet constraintGradient reads the result from its own g afterwards.
// Overrides must therefore write into the entries of g, which the copies share, and not assign a
// new vector to it.
void HockSchittkowskiProblem::nonlinearConstraintGradient(int, const Vector&, Vector g) const {
  g.fillZero();
}

// The objective is computed even at a point outside the bounds or linear constraints; such a point
// is only counted, once its violation exceeds kOutsideTolerance. Non-linear constraints play no
// part in that count. The evaluation reports success through flag 0, also to updateCounter, and
// errorFlag may be null.
double HockSchittkowskiProblem::eval(const Vector& x, int* errorFlag) {
  objectiveEvaluations++;
  if (linearViolation(x) > kOutsideTolerance) evaluationsOutside++;
  const double f = objective(x);
  if (errorFlag != nullptr) *errorFlag = 0;
  updateCounter(f, x, 0);
  return f;
}

// Here j counts the non-linear constraints alone, from 0, unlike the index k of constraintValue.
// Each call counts separately, so evaluating three constraints at one point adds 3 to
// constraintCalls. updateCounter is not called, as it records evaluations of the objective.
double HockSchittkowskiProblem::evalNLConstraint(int j, const Vector& x, int* errorFlag) {
  constraintCalls++;
  if (linearViolation(x) > kOutsideTolerance) constraintCallsOutside++;
  if (errorFlag != nullptr) *errorFlag = 0;
  return nonlinearConstraint(j, x);
}

// Counts slots, not existing constraints: infinite bounds keep their place so that the indices
// stay fixed. HS1 has 2 * 2 = 4 slots although only the lower bound of x2 exists.
int HockSchittkowskiProblem::constraintCount() const {
  return 2 * n() + linearCount() + nNLConstraints;
}

// Only bounds can be absent; linear and non-linear constraints exist whenever k is in range. For
// HS1 just k = 1 passes, the bound x2 >= -1.5. k must not be negative.
bool HockSchittkowskiProblem::constraintExists(int k) const {
  if (k < n()) return bl[k] > -INF;
  if (k < 2 * n()) return bu[k - n()] < INF;
  return k < constraintCount();
}

// c_k(x) >= 0 in the order of lambda: x_i - bl_i, bu_i - x_i, A_l x - b_l, c_j(x).
double HockSchittkowskiProblem::constraintValue(int k, const Vector& x) const {
  const int nn = n();
  if (k < nn) return x[k] - bl[k];
  if (k < 2 * nn) return bu[k - nn] - x[k - nn];
  // l counts from the first linear line. In HS24, with n = 2, k = 6 gives l = 2, the third line:
  // at x* = (3, sqrt3) its value is -3 - 3 + 6 = 0, hence active.
  const int l = k - 2 * nn;
  if (l < linearCount()) return A.lineDot(l, x) - b[l];
  return nonlinearConstraint(l - linearCount(), x);
}

// Differentiates constraintValue with the same split of k, so the two must change together. x
// matters only for the non-linear constraints; the other gradients are constant.
Vector HockSchittkowskiProblem::constraintGradient(int k, const Vector& x) const {
  const int nn = n();
  Vector g(nn);
  // The bound branches set a single entry, and some non-linear gradients set only their non-zero
  // ones, so the rest has to be 0 beforehand.
  g.fillZero();
  if (k < nn) {
    g[k] = 1;
  } else if (k < 2 * nn) {
    g[k - nn] = -1;
  } else if (k - 2 * nn < linearCount()) {
    for (int i = 0; i < nn; i++) g[i] = A[k - 2 * nn][i];
  } else {
    nonlinearConstraintGradient(k - 2 * nn - linearCount(), x, g);
  }
  return g;
}

// g is not cleared here, so objectiveGradient has to write all n entries, as the objective
// gradients in definition() do.
Vector HockSchittkowskiProblem::gradient(const Vector& x) const {
  Vector g(n());
  objectiveGradient(x, g);
  return g;
}

// Largest amount by which a bound or linear constraint is missed, or 0 when all hold. Lines of A
// are not normalised, so their scale counts. At the start (-1, -1) of HS21 the bound x1 >= 2 is
// missed by 3 and the linear constraint by 10 - (-10 + 1) = 19, which gives 19.
double HockSchittkowskiProblem::linearViolation(const Vector& x) const {
  double violation = 0;
  for (int k = 0; k < 2 * n() + linearCount(); k++)
    if (constraintExists(k)) violation = maxOf(violation, -constraintValue(k, x));
  return violation;
}

// The same measure over the c_j alone. At the start (-5, 5, 0) of HS65 the constraint is 48 - 50 =
// -2, so the violation is 2.
double HockSchittkowskiProblem::nonlinearViolation(const Vector& x) const {
  double violation = 0;
  for (int j = 0; j < nNLConstraints; j++) violation = maxOf(violation, -nonlinearConstraint(j, x));
  return violation;
}

// || grad f(x) - sum_k mu_k grad c_k(x) ||_inf.
double HockSchittkowskiProblem::stationarityResidual(const Vector& x,
                                                     const Vector& multipliers) const {
  // multipliers is a full vector with one entry per slot of constraintCount(), not the short list
  // kept in multipliersAtOptimum. The result concerns stationarity only: neither the signs of the
  // multipliers nor whether their constraints are active is examined.
  Vector residual = gradient(x);
  for (int k = 0; k < constraintCount(); k++) {
    // Skips constraints that contribute nothing, which spares their gradients. Absent bounds drop
    // out here as long as their multiplier is 0, since constraintExists is not asked.
    if (multipliers[k] == 0) continue;
    Vector g = constraintGradient(k, x);
    g.scale(multipliers[k]);
    residual -= g;
  }
  return residual.normInf();
}

namespace {

using hs_table::kNoConstraint;
using hs_table::kNoConstraintGradient;
using hs_table::TableProblem;

// The problems as published, every "<=" constraint multiplied by -1 to the form ">= 0".
// Multipliers at x* solve grad f(x*) = sum_k lambda*_k grad c_k(x*) over the active set
// (exact for HS21, HS24, HS35, HS43, HS44 and HS76; from the published x* of HS65 and
// HS100, which carry 7 to 10 digits).
TableProblem::Definition definition(const std::string& label) {
  // The records are filled by position: label, start, optimum, optimal value, lower and upper
  // bounds, lines of A, b, number of non-linear constraints, objective, its gradient, constraints,
  // their gradients, active indices, multipliers. The active indices start at 0 and count the 2n
  // bound slots even where no bounds are listed, while the comments number variables and
  // constraints from 1.
  const double inf = INF;
  if (label == "HS1") {
    // f = 100 (x2 - x1^2)^2 + (1 - x1)^2, x2 >= -1.5 (inactive at x* = (1, 1)).
    return {"HS1",
            {-2, 1},
            {1, 1},
            0,
            {-inf, -1.5},
            {inf, inf},
            {},
            {},
            0,
            [](const Vector& x) { return 100 * square(x[1] - x[0] * x[0]) + square(1 - x[0]); },
            [](const Vector& x, Vector g) {
              // Both components vanish at (1, 1), so the active set and the multipliers stay
              // empty.
              g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
              g[1] = 200 * (x[1] - x[0] * x[0]);
            },
            kNoConstraint,
            kNoConstraintGradient,
            {},
            {}};
  }
  if (label == "HS5") {
    // f = sin(x1 + x2) + (x1 - x2)^2 - 1.5 x1 + 2.5 x2 + 1 in the box [-1.5, 4] x [-3, 3];
    // x* = (-pi/3 + 1/2, -pi/3 - 1/2), f* = -sqrt(3)/2 - pi/3, interior.
    const double pi = 4 * std::atan(1.0);
    return {"HS5",
            {0, 0},
            {-pi / 3 + 0.5, -pi / 3 - 0.5},
            -kRoot3 / 2 - pi / 3,
            {-1.5, -3},
            {4, 3},
            {},
            {},
            0,
            [](const Vector& x) {
              return std::sin(x[0] + x[1]) + square(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1;
            },
            [](const Vector& x, Vector g) {
              // At x* the sum x1 + x2 is -2 pi/3 and the difference is 1, so c = -1/2 and both
              // components are 0: -1/2 + 2 - 3/2 and -1/2 - 2 + 5/2.
              const double c = std::cos(x[0] + x[1]);
              g[0] = c + 2 * (x[0] - x[1]) - 1.5;
              g[1] = c - 2 * (x[0] - x[1]) + 2.5;
            },
            kNoConstraint,
            kNoConstraintGradient,
            {},
            {}};
  }
  if (label == "HS21") {
    // f = 0.01 x1^2 + x2^2 - 100, 10 x1 - x2 >= 10, 2 <= x1 <= 50, -50 <= x2 <= 50; the start
    // (-1, -1) violates x1 >= 2 and the linear constraint. x* = (2, 0): grad f = (0.04, 0)
    // = 0.04 e1 on the lower bound of x1.
    return {"HS21",
            {-1, -1},
            {2, 0},
            -99.96,
            {2, -50},
            {50, 50},
            {{10, -1}},
            {10},
            0,
            [](const Vector& x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; },
            [](const Vector& x, Vector g) {
              g[0] = 0.02 * x[0];
              g[1] = 2 * x[1];
            },
            kNoConstraint,
            kNoConstraintGradient,
            {0},
            {0.04}};
  }
  if (label == "HS24") {
    // f = ((x1 - 3)^2 - 9) x2^3 / (27 sqrt 3), x >= 0, x1/sqrt3 - x2 >= 0,
    // x1 + sqrt3 x2 >= 0, 6 - x1 - sqrt3 x2 >= 0. x* = (3, sqrt3), f* = -1, where
    // grad f = (0, -sqrt3) = (sqrt3/2) (1/sqrt3, -1) + (1/2) (-1, -sqrt3).
    return {
        "HS24",
        {1, 0.5},
        {3, kRoot3},
        -1,
        {0, 0},
        {inf, inf},
        {{1 / kRoot3, -1}, {1, kRoot3}, {-1, -kRoot3}},
        {0, 0, -6},
        0,
        [](const Vector& x) { return (square(x[0] - 3) - 9) * x[1] * x[1] * x[1] / (27 * kRoot3); },
        [](const Vector& x, Vector g) {
          // At x* the factor x1 - 3 makes this component 0, and the next one is 3 (-9) 3 / (27
          // sqrt3) = -sqrt3. Active indices 4 and 6 are the first and third lines of A, after the
          // 2n = 4 bound slots; the second line has value 6 there.
          g[0] = 2 * (x[0] - 3) * x[1] * x[1] * x[1] / (27 * kRoot3);
          g[1] = 3 * (square(x[0] - 3) - 9) * x[1] * x[1] / (27 * kRoot3);
        },
        kNoConstraint,
        kNoConstraintGradient,
        {4, 6},
        {kRoot3 / 2, 0.5}};
  }
  if (label == "HS35") {
    // f = 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3, x >= 0,
    // 3 - x1 - x2 - 2x3 >= 0. x* = (4/3, 7/9, 4/9), f* = 1/9, grad f = -(2/9)(1, 1, 2).
    return {"HS35",
            {0.5, 0.5, 0.5},
            {4.0 / 3, 7.0 / 9, 4.0 / 9},
            1.0 / 9,
            {0, 0, 0},
            {inf, inf, inf},
            {{-1, -1, -2}},
            {-3},
            0,
            [](const Vector& x) {
              return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
                     x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
            },
            [](const Vector& x, Vector g) {
              // Index 6 is the only linear line, after six bound slots. Its gradient (-1, -1, -2)
              // times 2/9 equals the objective gradient at x*, where this component is -8 + 16/3 +
              // 14/9 + 8/9 = -2/9.
              g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
              g[1] = -6 + 4 * x[1] + 2 * x[0];
              g[2] = -4 + 2 * x[2] + 2 * x[0];
            },
            kNoConstraint,
            kNoConstraintGradient,
            {6},
            {2.0 / 9}};
  }
  if (label == "HS43") {
    // Rosen-Suzuki: f = x1^2 + x2^2 + 2x3^2 + x4^2 - 5x1 - 5x2 - 21x3 + 7x4 under three
    // quadratic constraints. x* = (0, 1, 2, -1), f* = -44; c1 and c3 active with
    // multipliers 1 and 2.
    return {"HS43",
            {0, 0, 0, 0},
            {0, 1, 2, -1},
            -44,
            {},
            {},
            {},
            {},
            3,
            [](const Vector& x) {
              return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] -
                     5 * x[1] - 21 * x[2] + 7 * x[3];
            },
            [](const Vector& x, Vector g) {
              g[0] = 2 * x[0] - 5;
              g[1] = 2 * x[1] - 5;
              g[2] = 4 * x[2] - 21;
              g[3] = 2 * x[3] + 7;
            },
            [](int j, const Vector& x) {
              // At x* = (0, 1, 2, -1) the three values are 0, 1 and 0, so the second constraint is
              // slack. With 2n = 8 bound slots the active indices are 8 + 0 and 8 + 2.
              const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
              if (j == 0) return 8 - x1 * x1 - x2 * x2 - x3 * x3 - x4 * x4 - x1 + x2 - x3 + x4;
              if (j == 1) return 10 - x1 * x1 - 2 * x2 * x2 - x3 * x3 - 2 * x4 * x4 + x1 + x4;
              return 5 - 2 * x1 * x1 - x2 * x2 - x3 * x3 - 2 * x1 + x2 + x4;
            },
            [](int j, const Vector& x, Vector g) {
              // At x* the first gradient is (-1, -1, -5, 3) and the third (-2, -1, -4, 1). The
              // first plus twice the third gives (-5, -3, -13, 5), the objective gradient there.
              if (j == 0) {
                g[0] = -2 * x[0] - 1;
                g[1] = -2 * x[1] + 1;
                g[2] = -2 * x[2] - 1;
                g[3] = -2 * x[3] + 1;
              } else if (j == 1) {
                g[0] = -2 * x[0] + 1;
                g[1] = -4 * x[1];
                g[2] = -2 * x[2];
                g[3] = -4 * x[3] + 1;
              } else {
                g[0] = -4 * x[0] - 2;
                g[1] = -2 * x[1] + 1;
                g[2] = -2 * x[2];
                g[3] = 1;
              }
            },
            {8, 10},
            {1, 2}};
  }
  if (label == "HS44") {
    // f = x1 - x2 - x3 - x1x3 + x1x4 + x2x3 - x2x4, x >= 0, six linear constraints.
    // x* = (0, 3, 0, 4), f* = -15: a vertex of x1 >= 0, x3 >= 0, 12 - 3x1 - 4x2 >= 0 and
    // 8 - x3 - 2x4 >= 0, grad f = (5, -5, 2, -3).
    return {"HS44",
            {0, 0, 0, 0},
            {0, 3, 0, 4},
            -15,
            {0, 0, 0, 0},
            {inf, inf, inf, inf},
            {{-1, -2, 0, 0},
             {-4, -1, 0, 0},
             {-3, -4, 0, 0},
             {0, 0, -2, -1},
             {0, 0, -1, -2},
             {0, 0, -1, -1}},
            {-8, -12, -12, -8, -8, -5},
            0,
            [](const Vector& x) {
              return x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] - x[1] * x[3];
            },
            [](const Vector& x, Vector g) {
              // The multipliers follow from grad f = (5, -5, 2, -3) at x*. Index 10 is line (-3,
              // -4, 0, 0) and 12 is (0, 0, -1, -2), so x2 gives 5/4 = 1.25 and x4 gives 3/2 = 1.5.
              // The bounds on x1 and x3 take up the rest: 5 + 3 * 1.25 = 8.75 and 2 + 1.5 = 3.5.
              g[0] = 1 - x[2] + x[3];
              g[1] = -1 + x[2] - x[3];
              g[2] = -1 - x[0] + x[1];
              g[3] = x[0] - x[1];
            },
            kNoConstraint,
            kNoConstraintGradient,
            {0, 2, 10, 12},
            {8.75, 3.5, 1.25, 1.5}};
  }
  if (label == "HS65") {
    // f = (x1 - x2)^2 + (x1 + x2 - 10)^2 / 9 + (x3 - 5)^2, 48 - |x|^2 >= 0,
    // -4.5 <= x1, x2 <= 4.5, -5 <= x3 <= 5; the start (-5, 5, 0) lies outside the box.
    // On the sphere grad f = lambda (-2x): lambda = (5 - x3*) / x3*.
    const double x3 = 4.6204170507;
    // x3 feeds both the optimum and the multiplier, so the two stay consistent: the third
    // component of stationarity, 2 (x3 - 5) = -2 lambda x3, gives lambda of about 0.0822. The
    // other components balance only to the digits of the published point, so a check needs a
    // tolerance.
    return {"HS65",
            {-5, 5, 0},
            {3.650461821, 3.65046168, x3},
            0.9535288567,
            {-4.5, -4.5, -5},
            {4.5, 4.5, 5},
            {},
            {},
            1,
            [](const Vector& x) {
              return square(x[0] - x[1]) + square(x[0] + x[1] - 10) / 9 + square(x[2] - 5);
            },
            [](const Vector& x, Vector g) {
              g[0] = 2 * (x[0] - x[1]) + 2 * (x[0] + x[1] - 10) / 9;
              g[1] = -2 * (x[0] - x[1]) + 2 * (x[0] + x[1] - 10) / 9;
              g[2] = 2 * (x[2] - 5);
            },
            [](int, const Vector& x) { return 48 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2]; },
            [](int, const Vector& x, Vector g) {
              for (int i = 0; i < 3; i++) g[i] = -2 * x[i];
            },
            {6},
            {(5 - x3) / x3}};
  }
  if (label == "HS76") {
    // f = x1^2 + 0.5x2^2 + x3^2 + 0.5x4^2 - x1x3 + x3x4 - x1 - 3x2 + x3 - x4, x >= 0, three
    // linear constraints. x* = (3/11, 23/11, 0, 6/11), f* = -103/22; active: x3 >= 0
    // (multiplier 19/11) and 5 - x1 - 2x2 - x3 - x4 >= 0 (5/11).
    return {"HS76",
            {0.5, 0.5, 0.5, 0.5},
            {3.0 / 11, 23.0 / 11, 0, 6.0 / 11},
            -103.0 / 22,
            {0, 0, 0, 0},
            {inf, inf, inf, inf},
            {{-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}},
            {-5, -4, 1.5},
            0,
            [](const Vector& x) {
              return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] -
                     x[0] * x[2] + x[2] * x[3] - x[0] - 3 * x[1] + x[2] - x[3];
            },
            [](const Vector& x, Vector g) {
              // At x* the gradient is (-5, -10, 14, -5) / 11. The first linear line, index 8,
              // accounts for (-5, -10, -5, -5) / 11 with its multiplier 5/11, and the bound x3 >=
              // 0, index 2, supplies the missing 19/11.
              g[0] = 2 * x[0] - x[2] - 1;
              g[1] = x[1] - 3;
              g[2] = 2 * x[2] - x[0] + x[3] + 1;
              g[3] = x[3] + x[2] - 1;
            },
            kNoConstraint,
            kNoConstraintGradient,
            {2, 8},
            {19.0 / 11, 5.0 / 11}};
  }
  if (label == "HS100") {
    // n = 7, four non-linear constraints; c1 and c4 active at the published optimum.
    return {"HS100",
            {1, 2, 0, 4, 0, 1, 1},
            {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227},
            680.6300573,
            {},
            {},
            {},
            {},
            4,
            [](const Vector& x) {
              return square(x[0] - 10) + 5 * square(x[1] - 12) + std::pow(x[2], 4) +
                     3 * square(x[3] - 11) + 10 * std::pow(x[4], 6) + 7 * x[5] * x[5] +
                     std::pow(x[6], 4) - 4 * x[5] * x[6] - 10 * x[5] - 8 * x[6];
            },
            [](const Vector& x, Vector g) {
              g[0] = 2 * (x[0] - 10);
              g[1] = 10 * (x[1] - 12);
              g[2] = 4 * std::pow(x[2], 3);
              g[3] = 6 * (x[3] - 11);
              g[4] = 60 * std::pow(x[4], 5);
              g[5] = 14 * x[5] - 4 * x[6] - 10;
              g[6] = 4 * std::pow(x[6], 3) - 4 * x[5] - 8;
            },
            [](int j, const Vector& x) {
              // With n = 7 the bound slots take indices 0 to 13, so the active indices 14 and 17
              // are j = 0 and j = 3, the first and last constraints here.
              const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5],
                           x7 = x[6];
              if (j == 0)
                return 127 - 2 * x1 * x1 - 3 * std::pow(x2, 4) - x3 - 4 * x4 * x4 - 5 * x5;
              if (j == 1) return 282 - 7 * x1 - 3 * x2 - 10 * x3 * x3 - x4 + x5;
              if (j == 2) return 196 - 23 * x1 - x2 * x2 - 6 * x6 * x6 + 8 * x7;
              return -4 * x1 * x1 - x2 * x2 + 3 * x1 * x2 - 2 * x3 * x3 - 5 * x6 + 11 * x7;
            },
            [](int j, const Vector& x, Vector g) {
              // Each branch writes only the entries its constraint depends on; for j = 0, g[5] and
              // g[6] are left alone. The gradient is right only if g arrives zeroed, as
              // constraintGradient ensures.
              if (j == 0) {
                g[0] = -4 * x[0];
                g[1] = -12 * std::pow(x[1], 3);
                g[2] = -1;
                g[3] = -8 * x[3];
                g[4] = -5;
              } else if (j == 1) {
                g[0] = -7;
                g[1] = -3;
                g[2] = -20 * x[2];
                g[3] = -1;
                g[4] = 1;
              } else if (j == 2) {
                g[0] = -23;
                g[1] = -2 * x[1];
                g[5] = -12 * x[5];
                g[6] = 8;
              } else {
                g[0] = -8 * x[0] + 3 * x[1];
                g[1] = -2 * x[1] + 3 * x[0];
                g[2] = -4 * x[2];
                g[5] = -5;
                g[6] = 11;
              }
            },
            {14, 17},
            {1.139720573, 0.3686146741}};
  }
  // An unknown label yields an empty record whose null label tells makeHockSchittkowskiProblem
  // that nothing was found.
  return {};
}

}  // namespace

// Kept in step with the branches of definition() by hand: a problem added there is not listed
// until its label is added here too.
std::vector<std::string> hockSchittkowskiLabels() {
  return {"HS1", "HS5", "HS21", "HS24", "HS35", "HS43", "HS44", "HS65", "HS76", "HS100"};
}

// None of these labels has a branch in definition(), so their lookup goes on to
// hs_table::extendedDefinition.
std::vector<std::string> hockSchittkowskiExtendedLabels() {
  return {"HS11", "HS12", "HS18", "HS22", "HS23", "HS29",  "HS30",  "HS31",
          "HS33", "HS34", "HS57", "HS66", "HS93", "HS104", "HS108", "HS113"};
}

// Returns null when neither table knows the label, so the caller must check before use. Each call
// builds a new problem owned by the caller, and evaluation counts are not shared between two
// problems with the same label.
std::unique_ptr<HockSchittkowskiProblem> makeHockSchittkowskiProblem(const std::string& label) {
  TableProblem::Definition d = definition(label);
  // The second table is asked only after the first has failed, so a label present in both would
  // take its definition from this file.
  if (d.label == nullptr) d = hs_table::extendedDefinition(label);
  if (d.label == nullptr) return nullptr;
  return std::make_unique<TableProblem>(d);
}

}  // namespace testing_support
}  // namespace TALMIR
