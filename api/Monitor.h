// A host's watcher of one solve: told where the run stands after every pass (and able to stop
// it), and the console the run prints to.
#ifndef TALMIR_API_MONITOR_H
#define TALMIR_API_MONITOR_H

#include <vector>

namespace TALMIR {

struct Progress {
  int iteration;          // passes of the main loop completed (0 once the first model is built)
  int evaluations;        // calls of f so far
  double f;               // the best value
  std::vector<double> x;  // the best point, in the user's coordinates
  double rho;             // the sampling distance
  // The largest violation of a bound, linear row or non-linear constraint at x (as
  // Summary::maxViolation) with Options::violationInProgress; NaN otherwise.
  double constraintViolation;
};

class Monitor {
 public:
  virtual ~Monitor() = default;
  // After every pass; returning true ends the run at its best point.
  virtual bool afterIteration(const Progress& progress);
  // Console text of the run (Options::display); the default writes to standard output.
  virtual void print(const char* text);
};

}  // namespace TALMIR

#endif
