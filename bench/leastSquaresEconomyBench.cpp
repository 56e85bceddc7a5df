// Evaluations spent on 14 classic least-squares problems f = sum_i F_i(x)^2 (Moré, Garbow and
// Hillstrom's functions at their standard start points), solved to rhoEnd = 1e-8 from
// rhoStart = 0.1 with automatic rescaling, with no iteration limit.
//
// For each problem it prints the calls of the objective (each one counted inside eval), the
// requests that the evaluation record answered without a call (a point evaluated before
// with success, bit for bit), their sum (the calls a solver without that record would have
// made on the same path), the final value and f(x0), which checks the formulas against the
// published start values. Totals close the table. Not a timing benchmark: it runs once and
// prints counts.
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "objective/CorrectScaleOF.h"
#include "objective/ObjectiveFunction.h"

namespace {

using TALMIR::Vector;
using Residuals = std::function<void(const Vector& x, std::vector<double>& F)>;

// One test problem. The residuals function may either append to F or assign it whole, because its
// caller hands it an empty vector; f is then the sum of squares of whatever F holds.
struct Problem {
  const char* name;
  std::vector<double> start;
  Residuals residuals;
};

double sq(double v) { return v * v; }

class LeastSquares : public TALMIR::ObjectiveFunction {
 public:
  explicit LeastSquares(const Problem& p) : residuals_(p.residuals) {
    xStart = Vector(static_cast<int>(p.start.size()));
    for (int i = 0; i < xStart.size(); i++) xStart[i] = p.start[i];
  }
  // Computes f without updateCounter, so main can obtain f(x0) without adding to the calls it
  // reports. F_ is a member so that its storage is reused from one evaluation to the next.
  double value(const Vector& x) {
    // Most residual functions only push_back, so without this the residuals of earlier points
    // would be summed again.
    F_.clear();
    residuals_(x, F_);
    double f = 0;
    for (double r : F_) f += r * r;
    return f;
  }
  double eval(const Vector& x, int* errorFlag) override {
    const double f = value(x);
    *errorFlag = 0;
    updateCounter(f, x, 0);
    return f;
  }

 private:
  Residuals residuals_;
  std::vector<double> F_;
};

std::vector<Problem> problems() {
  // The data tables are static because the lambdas below use them without capturing them, and
  // those lambdas are called after this function has returned.
  static const double bardY[] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                                 0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
  static const double kowY[] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                                0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
  static const double kowU[] = {4, 2, 1, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
  static const double meyerY[] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                                  8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
  static const double osb1Y[] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
                                 0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
                                 0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
                                 0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
  // With p = t^j at the top of each pass, s2 is the polynomial sum x_j t^j and s1 its derivative,
  // p / t being t^(j-1); t is at least 1/29, so the division is defined. For n = 6, all x_j = 0.5
  // and t = 1, s1 = 7.5 and s2 = 3, giving the residual 7.5 - 9 - 1 = -2.5. The two residuals
  // after the loop bring the count to 31 and need n >= 2.
  auto watson = [](const Vector& x, std::vector<double>& F) {
    const int n = x.size();
    for (int i = 1; i <= 29; i++) {
      const double t = i / 29.0;
      double s1 = 0, s2 = 0, p = 1;
      for (int j = 0; j < n; j++) {
        if (j > 0) s1 += j * x[j] * (p / t);
        s2 += x[j] * p;
        p *= t;
      }
      F.push_back(s1 - s2 * s2 - 1);
    }
    F.push_back(x[0]);
    F.push_back(x[1] - x[0] * x[0] - 1);
  };
  // sum[i] collects the Chebyshev polynomial T_i over all variables, each mapped from [0, 1] to y
  // in [-1, 1], by the recurrence T_i = 2 y T_(i-1) - T_(i-2). Each residual is the mean of T_i
  // minus its exact integral over [0, 1].
  auto chebyquad = [](const Vector& x, std::vector<double>& F) {
    const int n = x.size();
    std::vector<double> sum(n + 1, 0);
    for (int j = 0; j < n; j++) {
      const double y = 2 * x[j] - 1;
      double t0 = 1, t1 = y;
      sum[1] += t1;
      for (int i = 2; i <= n; i++) {
        const double t2 = 2 * y * t1 - t0;
        sum[i] += t2;
        t0 = t1;
        t1 = t2;
      }
    }
    for (int i = 1; i <= n; i++) {
      // The integral is 0 for odd i and -1 / (i^2 - 1) for even i, for example -1/3 at i = 2. The
      // parity test also keeps i = 1, where the divisor is 0, out of the division.
      const double c = i % 2 == 0 ? -1.0 / (i * i - 1) : 0;
      F.push_back(sum[i] / n - c);
    }
  };
  std::vector<double> cheb6, brownal(10, 0.5);
  for (int j = 1; j <= 6; j++) cheb6.push_back(j / 7.0);
  return {
      {"rosenbrock-2",
       {-1.2, 1},
       [](const Vector& x, std::vector<double>& F) {
         // At the start (-1.2, 1) the residuals are -4.4 and 2.2, so f(x0) = 19.36 + 4.84 = 24.2.
         F = {10 * (x[1] - x[0] * x[0]), 1 - x[0]};
       }},
      {"freudroth-2",
       {0.5, -2},
       [](const Vector& x, std::vector<double>& F) {
         // At (0.5, -2) these give 19.5 and -4.5, so f(x0) = 400.5.
         F = {-13 + x[0] + ((5 - x[1]) * x[1] - 2) * x[1],
              -29 + x[0] + ((x[1] + 1) * x[1] - 14) * x[1]};
       }},
      {"jensam-2",
       {0.3, 0.4},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 1; i <= 10; i++)
           F.push_back(2 + 2 * i - (std::exp(i * x[0]) + std::exp(i * x[1])));
       }},
      {"helical-3",
       {-1, 0, 0},
       [](const Vector& x, std::vector<double>& F) {
         const double twoPi = 8 * std::atan(1.0);
         // theta is the angle of (x[0], x[1]) as a fraction of a full turn. atan covers only the
         // right half-plane, so the left one gets half a turn more: the start (-1, 0, 0) has theta
         // = 0.5, residuals -50, 0, 0 and f(x0) = 2500.
         double theta = std::atan(x[1] / x[0]) / twoPi;
         if (x[0] < 0) theta += 0.5;
         // Must come after the division above, whose result for x[0] = 0 may be NaN; it is
         // overwritten here with a quarter turn up or down.
         if (x[0] == 0) theta = x[1] >= 0 ? 0.25 : -0.25;
         F = {10 * (x[2] - 10 * theta), 10 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1), x[2]};
       }},
      {"bard-3",
       {1, 1, 1},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 1; i <= 15; i++) {
           // u rises from 1 to 15 while v falls from 15 to 1, and w is the smaller of the two,
           // with its peak of 8 at i = 8.
           const double u = i, v = 16 - i, w = u < v ? u : v;
           F.push_back(bardY[i - 1] - (x[0] + u / (v * x[1] + w * x[2])));
         }
       }},
      {"meyer-3",
       {0.02, 4000, 250},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 1; i <= 16; i++) {
           const double t = 45 + 5 * i;
           F.push_back(x[0] * std::exp(x[1] / (t + x[2])) - meyerY[i - 1]);
         }
       }},
      {"box3-3",
       {0, 10, 20},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 1; i <= 10; i++) {
           const double t = 0.1 * i;
           // Every residual vanishes at x = (1, 10, 1), where the two differences of exponentials
           // cancel.
           F.push_back(std::exp(-t * x[0]) - std::exp(-t * x[1]) -
                       x[2] * (std::exp(-t) - std::exp(-10 * t)));
         }
       }},
      {"powellsg-4",
       {3, -1, 0, 1},
       [](const Vector& x, std::vector<double>& F) {
         // The last two residuals are squares already, so f holds fourth powers of them. At (3,
         // -1, 0, 1) the four terms of f are 49, 5, 1 and 160, together 215.
         F = {x[0] + 10 * x[1], std::sqrt(5.0) * (x[2] - x[3]), sq(x[1] - 2 * x[2]),
              std::sqrt(10.0) * sq(x[0] - x[3])};
       }},
      {"kowosb-4",
       {0.25, 0.39, 0.415, 0.39},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 0; i < 11; i++) {
           const double u = kowU[i];
           F.push_back(kowY[i] - x[0] * (u * u + u * x[1]) / (u * u + u * x[2] + x[3]));
         }
       }},
      {"brownden-4",
       {25, 5, -5, -1},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 1; i <= 20; i++) {
           const double t = i / 5.0;
           F.push_back(sq(x[0] + t * x[1] - std::exp(t)) +
                       sq(x[2] + x[3] * std::sin(t) - std::cos(t)));
         }
       }},
      {"osborne1-5",
       {0.5, 1.5, -1, 0.01, 0.02},
       [](const Vector& x, std::vector<double>& F) {
         for (int i = 0; i < 33; i++) {
           const double t = 10.0 * i;
           F.push_back(osb1Y[i] - (x[0] + x[1] * std::exp(-t * x[3]) + x[2] * std::exp(-t * x[4])));
         }
       }},
      {"watson-6", std::vector<double>(6, 0.5), watson},
      {"chebyquad-6", cheb6, chebyquad},
      {"brownal-10", brownal,
       [](const Vector& x, std::vector<double>& F) {
         const int n = x.size();
         double sum = 0, product = 1;
         for (int j = 0; j < n; j++) {
           sum += x[j];
           product *= x[j];
         }
         // The first n - 1 residuals are linear and the last is the product condition; all are 0
         // at (1, ..., 1), where 1 + 10 - 11 = 0 for n = 10. At the start each linear one is 0.5 +
         // 5 - 11 = -5.5.
         for (int i = 0; i + 1 < n; i++) F.push_back(x[i] + sum - (n + 1));
         F.push_back(product - 1);
       }},
  };
}

// A bound on the passes of a run, so that no problem can hold the table up for ever; a run
// that reaches it is marked "(pass limit)". The runs of this table need far fewer.
constexpr int kPassLimit = 100000;

void discardText(const char*) {}

}  // namespace

int main() {
  // The table is written with printf directly, not through the sink, so silencing the optimizer
  // leaves it intact.
  TALMIR::setConsoleSink(discardText);
  int totalCalls = 0, totalAnswers = 0;
  std::printf("%-14s %3s %8s %8s %8s %14s %14s\n", "problem", "n", "calls", "answers", "asked",
              "f(x0)", "f(solution)");
  for (const Problem& p : problems()) {
    LeastSquares objective(p);
    const double f0 = objective.value(objective.xStart);
    // The optimizer sees only this wrapper, which holds the record of evaluated points. The calls
    // are therefore read from the inner objective and the answers from the wrapper, and the inner
    // one must outlive it.
    TALMIR::CorrectScaleOF scaled(&objective);
    TALMIR::runOptimizer(0.1, 1e-8, kPassLimit, &scaled);
    const int calls = objective.getNFE();
    const int answers = scaled.recordAnswers;
    totalCalls += calls;
    totalAnswers += answers;
    std::printf("%-14s %3d %8d %8d %8d %14.6e %14.6e\n", p.name, objective.xStart.size(), calls,
                answers, calls + answers, f0, objective.valueBest);
    // Shows each finished row at once, even while a later problem is still running.
    std::fflush(stdout);
  }
  std::printf("%-14s %3s %8d %8d %8d\n", "total", "", totalCalls, totalAnswers,
              totalCalls + totalAnswers);
  return 0;
}
