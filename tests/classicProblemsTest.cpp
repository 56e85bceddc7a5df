// End-to-end solves of classic unconstrained test functions with known minimisers (Moré,
// Garbow and Hillstrom's collection, and a coupled convex quadratic), from their standard
// starting points. Each case prints the evaluations used and the final error.
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using Function = double (*)(const Vector& x);

// Extended Rosenbrock: sum over pairs of 100 (x_2i - x_2i-1^2)^2 + (1 - x_2i-1)^2; minimum 0
// at (1, ..., 1).
double rosenbrock(const Vector& x) {
  double f = 0;
  for (int i = 0; i + 1 < x.size(); i += 2) {
    f += 100 * square(x[i + 1] - x[i] * x[i]) + square(1 - x[i]);
  }
  return f;
}

// Beale: minimum 0 at (3, 0.5).
double beale(const Vector& x) {
  const double y = x[1];
  return square(1.5 - x[0] * (1 - y)) + square(2.25 - x[0] * (1 - y * y)) +
         square(2.625 - x[0] * (1 - y * y * y));
}

// Powell singular: minimum 0 at the origin, where the Hessian is singular (rank 2).
double powellSingular(const Vector& x) {
  return square(x[0] + 10 * x[1]) + 5 * square(x[2] - x[3]) + square(square(x[1] - 2 * x[2])) +
         10 * square(square(x[0] - x[3]));
}

// Helical valley: minimum 0 at (1, 0, 0).
double helicalValley(const Vector& x) {
  const double twoPi = 8 * std::atan(1.0);
  double theta;
  if (x[0] > 0) {
    theta = std::atan(x[1] / x[0]) / twoPi;
  } else if (x[0] < 0) {
    theta = std::atan(x[1] / x[0]) / twoPi + 0.5;
  } else {
    theta = x[1] >= 0 ? 0.25 : -0.25;  // the limit from x1 > 0
  }
  const double r = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  return 100 * (square(x[2] - 10 * theta) + square(r - 1)) + square(x[2]);
}

// Brown badly scaled: minimum 0 at (1e6, 2e-6).
double brownBadlyScaled(const Vector& x) {
  return square(x[0] - 1e6) + square(x[1] - 2e-6) + square(x[0] * x[1] - 2);
}

// Centre of the coupled quadratic: c_i = 0.1 (i + 1) - 1.
double quadraticCentre(int i) { return 0.1 * (i + 1) - 1; }

// sum_i (2 + 0.1 i) d_i^2 - 0.5 sum_i d_i d_i+1 with d = x - c: the Hessian is tridiagonal
// and diagonally dominant, hence positive definite; minimum 0 at c.
double coupledQuadratic(const Vector& x) {
  double f = 0;
  for (int i = 0; i < x.size(); i++) {
    const double di = x[i] - quadraticCentre(i);
    f += (2 + 0.1 * i) * di * di;
    if (i + 1 < x.size()) f -= 0.5 * di * (x[i + 1] - quadraticCentre(i + 1));
  }
  return f;
}

class ClassicObjective : public ObjectiveFunction {
 public:
  ClassicObjective(Function f, const std::vector<double>& start) : f_(f) {
    xStart = Vector(static_cast<int>(start.size()));
    for (int i = 0; i < xStart.size(); i++) xStart[i] = start[i];
  }
  double eval(const Vector& x, int* errorFlag) override {
    const double f = f_(x);
    *errorFlag = 0;
    updateCounter(f, x, 0);
    return f;
  }

 private:
  Function f_;
};

// The final model is sampled at distance rhoEnd around the solution; at a minimiser with a
// positive definite Hessian the solution lies within a few rhoEnd of it.
constexpr double kRegularFactor = 10;
// Where the Hessian is singular, f grows like t^4 along the null directions and the solution
// is pinned down only to about sqrt(rhoEnd) (measured between 0.3 and 1.7 sqrt(rhoEnd) on
// Powell's function, depending on the rounding of the build).
constexpr double kSingularFactor = 5;

struct ClassicCase {
  std::string name;
  Function f;
  std::vector<double> start;
  std::vector<double> minimiser;
  // Scale of each component's error: max(1, |x*_i|), except where a component's own size is
  // far below 1 and an absolute error would say nothing about it.
  std::vector<double> errorScale;
  double rhoStart;
  double rhoEnd;
  // Allowed scaled error max_i |x_i - x*_i| / errorScale_i.
  double tolerance;
};

// Test logs name a case by its name instead of its bytes.
void PrintTo(const ClassicCase& c, std::ostream* out) { *out << c.name; }

std::vector<double> repeated(std::vector<double> pattern, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.push_back(pattern[i % pattern.size()]);
  return v;
}

std::vector<double> coupledQuadraticCentre(int n) {
  std::vector<double> c;
  for (int i = 0; i < n; i++) c.push_back(quadraticCentre(i));
  return c;
}

std::vector<ClassicCase> classicCases() {
  // The two largest cases (66 and 231 interpolation points) stop at a larger rhoEnd to keep
  // the run time of a sanitizer build modest.
  return {
      {"Rosenbrock2", rosenbrock, {-1.2, 1}, {1, 1}, {1, 1}, 0.1, 1e-6, kRegularFactor * 1e-6},
      {"Rosenbrock10", rosenbrock, repeated({-1.2, 1}, 10), repeated({1}, 10), repeated({1}, 10),
       0.1, 1e-5, kRegularFactor * 1e-5},
      {"Beale", beale, {1, 1}, {3, 0.5}, {3, 1}, 0.1, 1e-6, kRegularFactor * 1e-6},
      {"PowellSingular",
       powellSingular,
       {3, -1, 0, 1},
       {0, 0, 0, 0},
       {1, 1, 1, 1},
       0.1,
       1e-6,
       kSingularFactor * std::sqrt(1e-6)},
      {"HelicalValley",
       helicalValley,
       {-1, 0, 0},
       {1, 0, 0},
       {1, 1, 1},
       0.1,
       1e-6,
       kRegularFactor * 1e-6},
      // x2 = 2e-6 is measured relative to itself.
      {"BrownBadlyScaled",
       brownBadlyScaled,
       {1, 1},
       {1e6, 2e-6},
       {1e6, 2e-6},
       0.1,
       1e-6,
       kRegularFactor * 1e-6},
      {"CoupledQuadratic20", coupledQuadratic, repeated({0}, 20), coupledQuadraticCentre(20),
       repeated({1}, 20), 0.1, 1e-3, kRegularFactor * 1e-3},
  };
}

// Each case from each initial set: the full design, and the first phases of n+1 and 2n+1
// points, which must keep the precision promised for rhoEnd.
const char* designName(InitialPoints design) {
  switch (design) {
    case InitialPoints::full:
      return "Full";
    case InitialPoints::simplex:
      return "NPlus1";
    case InitialPoints::twoSided:
      return "TwoNPlus1";
  }
  return "";
}

class ClassicProblemsTest
    : public ::testing::TestWithParam<std::tuple<ClassicCase, InitialPoints>> {
 protected:
  // The runs print thousands of progress lines; only the results are of interest here.
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(ClassicProblemsTest, ReachesKnownMinimiser) {
  const ClassicCase& c = std::get<0>(GetParam());
  ClassicObjective objective(c.f, c.start);
  ASSERT_EQ(runOptimizer(c.rhoStart, c.rhoEnd, 0, &objective, nullptr, nullptr,
                         testing_support::startingFrom(std::get<1>(GetParam()))),
            0);
  const int n = static_cast<int>(c.minimiser.size());
  ASSERT_EQ(objective.xBest.size(), n);

  double scaledError = 0;
  for (int i = 0; i < n; i++) {
    scaledError =
        maxOf(scaledError, absValue(objective.xBest[i] - c.minimiser[i]) / c.errorScale[i]);
  }
  std::printf(
      "%s (%s): n = %d, rho %g -> %g, %d evaluations, f = %.3e, scaled error %.3e "
      "(tolerance %.1e)\n",
      c.name.c_str(), designName(std::get<1>(GetParam())), n, c.rhoStart, c.rhoEnd,
      objective.getNFE(), objective.valueBest, scaledError, c.tolerance);
  EXPECT_LE(scaledError, c.tolerance);
  EXPECT_EQ(objective.valueBest, c.f(objective.xBest));
  EXPECT_EQ(objective.data.lineCount(), objective.getNFE());
}

INSTANTIATE_TEST_SUITE_P(
    Classic, ClassicProblemsTest,
    ::testing::Combine(::testing::ValuesIn(classicCases()),
                       ::testing::Values(InitialPoints::full, InitialPoints::simplex,
                                         InitialPoints::twoSided)),
    [](const ::testing::TestParamInfo<std::tuple<ClassicCase, InitialPoints>>& caseInfo) {
      return std::get<0>(caseInfo.param).name + designName(std::get<1>(caseInfo.param));
    });

}  // namespace
}  // namespace TALMIR
