// Minimises Rosenbrock's function f(x) = 100 (x2 - x1^2)^2 + (1 - x1)^2 from the classic start
// (-1.2, 1) with TALMIR called from C++, without MATLAB or Octave. The minimum is f = 0 at
// (1, 1).
#include <cstdio>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace {

class Rosenbrock : public TALMIR::ObjectiveFunction {
 public:
  Rosenbrock() {
    xStart = TALMIR::Vector(2);
    xStart[0] = -1.2;
    xStart[1] = 1.0;
  }

  double eval(const TALMIR::Vector& x, int* errorFlag) override {
    const double r1 = x[1] - x[0] * x[0];
    const double r2 = 1 - x[0];
    const double f = 100 * r1 * r1 + r2 * r2;
    *errorFlag = 0;
    // Every evaluation is counted (and the best value followed) through updateCounter.
    updateCounter(f, x, *errorFlag);
    return f;
  }
};

}  // namespace

int main() {
  Rosenbrock objective;
  // Sampling distance from 0.1 (a tenth of the scale of the variables) down to 1e-6; the
  // budget of passes is large enough never to be the reason the run ends.
  const double rhoStart = 0.1;
  const double rhoEnd = 1e-6;
  const int niter = 100000;
  try {
    if (TALMIR::runOptimizer(rhoStart, rhoEnd, niter, &objective) != 0) {
      std::fprintf(stderr, "No interpolation model could be built.\n");
      return 1;
    }
  } catch (const TALMIR::FatalExitError&) {
    // An unrecoverable failure has already printed its message and the fixed exit text.
    return 2;
  }
  std::printf("xBest = (%.9f, %.9f)\n", objective.xBest[0], objective.xBest[1]);
  std::printf("valueBest = %.6e\n", objective.valueBest);
  // data holds one line per evaluation: the point, the value and the error flag.
  std::printf("evaluations = %d\n", objective.data.lineCount());
  return 0;
}
