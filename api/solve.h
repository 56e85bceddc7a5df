// The one entry of the optimizer for a host: read the language's values into Problem and
// Options, call solve, write Summary back.
#ifndef TALMIR_API_SOLVE_H
#define TALMIR_API_SOLVE_H

#include <stdexcept>
#include <string>

#include "api/Monitor.h"
#include "api/Options.h"
#include "api/Problem.h"
#include "api/Summary.h"

namespace TALMIR {

// Minimises problem.objective from problem.x0 under the bounds and constraints, with the
// settings of options; monitor (may be null) is told the progress and receives the console
// text. A problem or options that fail their check() throw std::invalid_argument with that
// sentence, before anything is evaluated, and so does a rhoStart too small for a first model
// at x0 (rhoStartBound in driver/trustRegionSchedule.h, in the run's coordinates).
//
// An exception thrown by one of the problem's callables or by the monitor ends the run at once
// and leaves solve unchanged (the host's own error reaches its user); an unrecoverable failure
// of the method ends it with TALMIR::FatalExitError (diagnostics/diagnostics.h), whose
// message the core has printed (and kept: lastFailureMessage).
//
// One run at a time in a process (the method keeps process-wide settings: the console, the
// verbosity): a call made while another thread's call runs waits for it. A call made from
// inside a run, by one of its callables on the run's thread (a user's objective that runs an
// optimization of its own), is a nested run: it runs at once with its own settings and
// monitor, and the run around it gets its own back.
Summary solve(const Problem& problem, const Options& options, Monitor* monitor = nullptr);

// What solve throws for a rhoStart below the smallest one a first model needs at x0: bound
// holds that smallest value (rhoStartBound, in the run's coordinates), so that a host can
// say it in its own words.
class RhoStartTooSmall : public std::invalid_argument {
 public:
  RhoStartTooSmall(const std::string& message, double smallest);
  double bound;
};

// The interpolation set a solve of the problem starts from, chosen as solve chooses it (the
// default for the kind of problem unless Options::initialPoints is set, the first phase
// instead of the full design where the budget would leave few steps), before anything is
// evaluated: a host says the choice in its own words. A problem or options that fail their
// check() throw std::invalid_argument.
struct FirstDesign {
  InitialPoints design = InitialPoints::full;
  bool gaveWay = false;       // the default full design gave way to the first phase
  bool spendsBudget = false;  // the set spends the whole budget before the first step
  long long points = 0;       // points of the set (x0 not counted)
  long long fullDesignPoints = 0;
  const char* name = "";  // "full", "n+1", "2n+1"
};
FirstDesign firstDesign(const Problem& problem, const Options& options);

// Gives back the tables and scratch space the method keeps between runs for each size of
// problem (a host's unload, or the end of its session); the next run builds them again.
void releaseProcessCaches();

}  // namespace TALMIR

#endif
