// The one entry of the optimizer for a host: read the language's values into Problem and
// Options, call solve, write Summary back.
#ifndef TALMIR_API_SOLVE_H
#define TALMIR_API_SOLVE_H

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
// One run at a time in a process (the method keeps process-wide state): a call made while
// another thread's call runs waits for it; a call made from inside a run (by one of its
// callables) throws std::logic_error.
Summary solve(const Problem& problem, const Options& options, Monitor* monitor = nullptr);

}  // namespace TALMIR

#endif
