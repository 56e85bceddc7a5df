// The MEX entry point: [xo,vo,lambdao,trace,rounds]=matlabTalmir(rhostart,rhoend,niter,p,opt).
//
// Prints the banner, checks the arguments, reads p into the core's Problem and Options
// (MatlabProblem), calls solve and copies the Summary into new host arrays. Every failure (a bad
// argument, a bad problem structure, a fatal exit of the optimizer) ends with empty outputs and a
// message, never with a host error; errors and interrupts of the host itself pass through
// untouched.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "api/solve.h"
#include "diagnostics/diagnostics.h"
#include "gateway/CallMonitor.h"
#include "gateway/MatlabProblem.h"
#include "gateway/host.h"

namespace {

using TALMIR::HostArray;
using TALMIR::hostPrint;

constexpr const char* kBanner = "TALMIR for Matlab v1.11\n=======================\n";

constexpr const char* kUsage =
    "USAGE:\n"
    "[xo,vo,lambdao,trace,rounds]=matlabTalmir(rhostart,rhoend,niter,p,opt);\n"
    "INPUT PARAMETERS:\n"
    "*rhostart (required)\n"
    "  The initial sampling distance used to build the local model\n"
    "  of the objective function f(x). This should be chosen large\n"
    "  enough to prevent to fit the \"noise\" inside the objective\n"
    "  function f(x). Too large values will increase total computation\n"
    "  time.\n"
    "*rhoend (required)\n"
    "  'rhoend' controls the stopping criteria. TALMIR will stop when\n"
    "  the distance between the optimum found and the real optimum is\n"
    "  less than 'rhoend' (Linfnity distance).\n"
    "*niter (required)\n"
    "  Maximum number of iteration of the algorithm.\n"
    "*opt (optional)\n"
    "  A variable that is passed to the .m files that are computing\n"
    "  the objective functions and the constraints. You can put inside\n"
    "  this variable whatever is needed to perform the required \n"
    "  computations.\n"
    "*p\n"
    "  'p' is a variable with the following fields:\n"
    "  -p.xstart (required)\n"
    "     The starting point\n"
    "  -p.f (required)\n"
    "     A string containing the name of an .m file used to evaluate\n"
    "     the objective function. The prototype of this function is:\n"
    "        function [output,error] = testObjFunct(px,opt)\n"
    "     The output parameter 'error' is optional.\n"
    "     If the evaluation has failed then the function must return\n"
    "     'error=1'. 'output' is a scalar which contains the value of\n"
    "     the objective function f(x) evaluated at position 'px'. 'opt'\n"
    "     is the optional parameter 'opt' given to matlabTalmir. 'opt'\n"
    "     is simply 'passed by' without any change.\n"
    "  -p.bl and p.bu (optional)\n"
    "     vectors containing lower and upper bound on variables\n"
    "     (no lower bound on axis i is 'p.bl(i)=-1.7E308')\n"
    "     (no upper bound on axis i is 'p.bu(i)= 1.7E308')\n"
    "  -p.a and p.b (optional):\n"
    "     Linear constraints : x is feasible <=> A   x >= b\n"
    "                                        <=> p.a x >= p.b\n"
    "  -p.scalingFactor (optional)\n"
    "     The re-scaling factors\n"
    "     If this parameter is omitted then automatic rescaling will\n"
    "     be used. 'p.scalingFactor=[]' is equivalent (but faster) to\n"
    "     'p.scalingFactor=ones(size(p.xstart))'\n"
    "  -p.nNLConstraints (optional)\n"
    "     Number of non-linear constraints\n"
    "  -p.c (required if 'p.nNLConstraints<>0')\n"
    "     A string containing the name of an .m file used to compute\n"
    "     the value and the gradient of the non-linear contraints at a\n"
    "     given point x. The prototype of this function is:\n"
    "        function [output,error] = testNLConstr(isGradNeeded,J,px,opt)\n"
    "     The output parameter 'error' is optional.\n"
    "     If 'isGradNeeded=0', then 'output' is a scalar which contains\n"
    "     the value of the Jth non-linear constraint evaluated at\n"
    "     position 'px'. If 'isGradNeeded=1', then 'output' is a vector\n"
    "     which contains the gradient of the Jth non-linear constraint\n"
    "     evaluated at position 'px'. Constraint J is feasible where\n"
    "     'output>=0'.\n"
    "  -p.nNLEqualities (optional)\n"
    "     Number of non-linear equalities h_J(x)=0\n"
    "  -p.ceq (required if 'p.nNLEqualities<>0')\n"
    "     The function of the equalities, called as 'p.c' is:\n"
    "        function [output,error] = testNLEq(isGradNeeded,J,px,opt)\n"
    "     returns h_J(px), J from 1 to p.nNLEqualities. It is called\n"
    "     at the points where f is evaluated, like 'p.c'. The start\n"
    "     need not satisfy the equalities: the steps bring the points\n"
    "     onto them, and the answer holds |h_J| within the tolerance\n"
    "     of the non-linear constraints (1e-6).\n"
    "OUTPUT PARAMETERS:\n"
    "*xo (required)\n"
    "  A vector containing the optimum x* of the objective functionf(x).\n"
    "*vo (optional)\n"
    "  The value f(x*) of the objective function f(x) at the optimum\n"
    "*lambdao (optional)\n"
    "  The vector of the Lagrange or dual variables associated with the\n"
    "  constraints. If 'lambdao(j)<>0' then the jth constraint is\n"
    "  active at the optimum. The order in the constraints is the\n"
    "  following: lower bound contraints, upper bound constraints, linear\n"
    "  constraints, non-linear constraints, non-linear equalities (of\n"
    "  either sign: grad f = sum_j lambdao(j) grad c_j at the optimum).\n"
    "*trace (optional)\n"
    "  The matrice 'trace' contains the trace of execution (or in other\n"
    "  words: the path of execution) followed by TALMIR towards the\n"
    "  optimum x*. Each line of this matrice represents an evaluation of\n"
    "  the objective function. The content of line 'i' is the following:\n"
    "     - x_i\n"
    "     - f(x_i)\n"
    "     - error at x_i (0 if no error; 1 if error)\n"
    "*rounds (optional)\n"
    "  One value per line of 'trace': the round x_i was evaluated in (the\n"
    "  call of p.f that gave its value, from 1; with p.batchSize > 1 a round\n"
    "  holds several points), 0 for a line of p.initialTrace.\n";

constexpr const char* kAutoRescalingError =
    "ERROR: You cannot use rhostart>.5 when running in auto-rescaling\n"
    "mode. The solutions to this problems are:\n"
    "1- set 'rhostart=.1' : best solution : runs nearly all the time.\n"
    "2- set 'p.scalingFactor=[];' : to disable auto-rescaling.\n"
    "Read the Talmir User's guide to know more about rescaling.\n";

// The number of results the call can return: xo, vo, lambdao, trace, rounds.
constexpr int kResultCount = 5;

// p.display: what the call prints. iter: everything, as without the field; final: only the
// messages of a failed call and a one-line summary; off: nothing at all.
enum class Display { iter, final, off, invalid };

Display readDisplay(const mxArray* p) {
  if (!TALMIR::isScalarStruct(p)) return Display::iter;
  const mxArray* field = mxGetField(p, 0, "display");
  if (field == nullptr) return Display::iter;
  if (!TALMIR::isCharacterRow(field)) return Display::invalid;
  char* text = mxArrayToString(field);
  Display display = Display::invalid;
  if (text != nullptr) {
    if (std::strcmp(text, "iter") == 0) display = Display::iter;
    if (std::strcmp(text, "final") == 0) display = Display::final;
    if (std::strcmp(text, "off") == 0) display = Display::off;
    mxFree(text);
  }
  return display;
}

// The console of the core library while it must stay silent.
void dropText(const char*) {}

// The objective of the call in progress (null between calls) and whether the core's console
// is silenced by the summary display, for the note of a fatal exit.
const MatlabProblem* callObjective = nullptr;
bool summaryDisplay = false;

// Printed just before the fixed fatal-exit text (which callers rely on, and which stays as
// it is): the site's message, which the summary display silenced, then the user's function
// that failed last, with its own error message.
void noteFatalExit() {
  if (summaryDisplay) hostPrint(TALMIR::lastFailureMessage());
  if (callObjective == nullptr || callObjective->lastFailure()[0] == '\0') return;
  char text[700];
  std::snprintf(text, sizeof text, "TALMIR ERROR: %s.\n", callObjective->lastFailure());
  hostPrint(text);
}

// Makes the objective the call's objective for the fatal-exit note while it lives.
class CallObjectiveScope {
 public:
  explicit CallObjectiveScope(const MatlabProblem* objective) { callObjective = objective; }
  ~CallObjectiveScope() { callObjective = nullptr; }
  CallObjectiveScope(const CallObjectiveScope&) = delete;
  CallObjectiveScope& operator=(const CallObjectiveScope&) = delete;
};

void createEmptyOutputs(int nlhs, mxArray* plhs[]) {
  for (int i = 0; i < nlhs; i++) plhs[i] = TALMIR::createDoubleMatrix(0, 0);
}

// The wait for one character of a failure site must not block the host: with standard input
// a pipe that stays open (a notebook kernel, a script runner) the session would hang. The
// site's message and the fatal-exit text are printed; the call then returns at once.
int readNoKey() { return -1; }

// The allocator keeps the memory a run has freed for its own later use; with the GNU C
// library that can be tens of megabytes after a large model (blocks below its dynamic mmap
// threshold, up to 32 MB), held by the session for good. Handing it back after every call
// keeps the session's resident memory at what is really in use.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Registered with the host: `clear mex`, `clear functions` and the end of the session give
// back the per-size tables and scratch vectors the module keeps between calls.
void releaseCachesAtExit() {
  TALMIR::releaseProcessCaches();
  returnFreedMemory();
}

// The first element of a numeric argument, after the checks that make reading it safe.
bool readArgument(const mxArray* argument, const char* name, double* value) {
  if (TALMIR::readFiniteNumber(argument, value)) return true;
  char text[160];
  std::snprintf(text, sizeof text,
                "TALMIR ERROR: '%s' must be a real, finite, non-empty, non-sparse numeric "
                "value.\n",
                name);
  hostPrint(text);
  return false;
}

// The message of a rhostart below the bound a first model needs at the start point x0 (the
// run's coordinates: rhostart is a distance in them).
void printRhoStartTooSmall(double rhoStart, double bound) {
  char text[320];
  std::snprintf(text, sizeof text,
                "TALMIR ERROR: 'rhostart' (%g) is too small: a first model needs rhostart "
                "above %g here (beyond the resolution of the start point, with rhostart^2 a "
                "normal number).\n",
                rhoStart, bound);
  hostPrint(text);
}

// Truncation toward zero into the int range (niter <= 0 means no limit).
int truncateToInt(double value) {
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// Copies the answer, its value, the multipliers and the evaluation record (in the user's
// coordinates) into the requested outputs. False when the run left no answer.
bool createResults(int nlhs, mxArray* plhs[], const TALMIR::Summary& summary) {
  const int n = static_cast<int>(summary.x.size());
  if (!summary.hasAnswer || n <= 0) return false;
  HostArray results[kResultCount];

  results[0].reset(TALMIR::createDoubleMatrix(n, 1));
  double* xo = mxGetPr(results[0].get());
  for (int i = 0; i < n; i++) xo[i] = summary.x[i];

  if (nlhs >= 2) {
    results[1].reset(TALMIR::createDoubleMatrix(1, 1));
    *mxGetPr(results[1].get()) = summary.f;
  }

  if (nlhs >= 3) {
    // 0-by-0 where the run left none (a problem without constraints).
    const int m = summary.hasMultipliers ? summary.layout.size() : 0;
    results[2].reset(TALMIR::createDoubleMatrix(m, m > 0 ? 1 : 0));
    double* lambdao = mxGetPr(results[2].get());
    for (int i = 0; i < m; i++) lambdao[i] = summary.multipliers[i];
  }

  if (nlhs >= 4) {
    const int lines = summary.traceLines;
    const int columns = lines > 0 ? n + 2 : 0;
    results[3].reset(TALMIR::createDoubleMatrix(lines, columns));
    double* trace = mxGetPr(results[3].get());
    for (int i = 0; i < lines; i++)
      for (int j = 0; j < columns; j++)
        trace[static_cast<size_t>(j) * lines + i] =
            summary.trace[static_cast<size_t>(i) * columns + j];
  }

  if (nlhs >= 5) {
    // The round (the call of p.f, vectorized or not) of each line of the trace.
    const int lines = summary.traceLines;
    results[4].reset(TALMIR::createDoubleMatrix(lines, 1));
    double* rounds = mxGetPr(results[4].get());
    for (int i = 0; i < lines; i++) rounds[i] = summary.traceRounds[static_cast<size_t>(i)];
  }

  for (int i = 0; i < nlhs && i < kResultCount; i++) plhs[i] = results[i].release();
  return true;
}

// After a run in which evaluations failed, the closing line that says how many of the call's
// evaluations failed (the lines of the trace it added with a non-zero error flag) and quotes
// the last failure of the user's functions; false, text untouched, when none failed.
bool describeFailures(const MatlabProblem& call, const TALMIR::Summary& summary, char* text,
                      size_t size) {
  const size_t width = summary.x.size() + 2;
  int failed = -call.initialTraceFailures;
  for (int i = 0; i < summary.traceLines; i++)
    if (summary.trace[static_cast<size_t>(i) * width + width - 1] != 0) failed++;
  if (failed <= 0) return false;
  const char* last = call.lastRunFailure();
  std::snprintf(text, size, "TALMIR: %d of %d evaluations failed%s%s.\n", failed,
                summary.evaluations, last[0] != '\0' ? "; the last failure: " : "", last);
  return true;
}

// One call after the argument counts are known to be sufficient. Returns false when the
// call ends with empty outputs; the reason has been printed.
bool optimize(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Display display) {
  double rhoStart = 0, rhoEnd = 0, niterValue = 0;
  if (!readArgument(prhs[0], "rhostart", &rhoStart)) return false;
  if (!readArgument(prhs[1], "rhoend", &rhoEnd)) return false;
  // rho shrinks toward rhoend and the run stops once rho <= rhoend: with rhoend < 0 and no
  // iteration limit that never happens, and the loop, which then calls no function of the
  // host, could not even be interrupted.
  if (rhoEnd < 0) {
    hostPrint("TALMIR ERROR: 'rhoend' must not be negative.\n");
    return false;
  }
  // rhostart is the distance of the first sites from the start point: 0 (or less) gives the
  // model no sites at all.
  if (!(rhoStart > 0)) {
    hostPrint("TALMIR ERROR: 'rhostart' must be positive: it is the initial sampling distance.\n");
    return false;
  }
  if (rhoStart < rhoEnd) {
    hostPrint("ERROR: you must have rhoEnd<rhoStart\n");
    return false;
  }
  if (!readArgument(prhs[2], "niter", &niterValue)) return false;
  const int niter = truncateToInt(niterValue);

  MatlabProblem call(prhs[3]);
  if (!call.valid()) return false;
  const CallObjectiveScope objectiveScope(&call);
  if (nrhs > 4) call.setOpt(prhs[4]);

  TALMIR::Options& options = call.options;
  if (options.scaling == TALMIR::Scaling::automatic && rhoStart > TALMIR::kMaxAutomaticRhoStart) {
    hostPrint(kAutoRescalingError);
    return false;
  }
  options.rhoStart = rhoStart;
  options.rhoEnd = rhoEnd;
  // niter passes through the head of the loop, the last one included; niter <= 0: no limit.
  options.maxIterations = niter > 0 ? niter - 1 : TALMIR::Options::kNoLimit;
  // A box narrower than rhoend keeps its variable's own scale.
  options.narrowestScaledWidth = rhoEnd;
  options.display = display == Display::iter ? TALMIR::Display::iter : TALMIR::Display::off;
  // The output function is told the constraint violation, at every pass and at the end;
  // without it no constraint function is called beyond the run's own calls.
  options.violationInProgress = call.hasOutputFunction();
  options.measureAnswer = call.hasOutputFunction();

  CallMonitor monitor(&call, display == Display::final);
  TALMIR::Summary summary;
  try {
    summary = TALMIR::solve(call.problem, options, &monitor);
  } catch (const TALMIR::RhoStartTooSmall& error) {
    printRhoStartTooSmall(rhoStart, error.bound);
    return false;
  } catch (const std::invalid_argument& error) {
    // Every argument and field has been checked: a refusal here is one the reading let
    // through, said as the core says it.
    char text[600];
    std::snprintf(text, sizeof text, "TALMIR ERROR: %s\n", error.what());
    hostPrint(text);
    return false;
  }
  char failures[800];
  monitor.finish(summary,
                 describeFailures(call, summary, failures, sizeof failures) ? failures : nullptr);
  return createResults(nlhs, plhs, summary);
}

// The error of a programming error of the user's functions, raised in the caller once every
// object of the call is released (plain arrays: nothing of it needs releasing).
char raisedIdentifier[128];
char raisedMessage[600];

// Raises the user's programming error in the caller: nothing is assigned. Through the host's
// error(struct('message', ..., 'identifier', ...)), which raises exactly that message (Octave's
// mexErrMsgIdAndTxt puts the name of the MEX file before it); mexErrMsgIdAndTxt should that
// call return.
void raiseUserError() {
  const char* fields[2] = {"message", "identifier"};
  mxArray* error = mxCreateStructMatrix(1, 1, 2, fields);
  mxSetField(error, 0, "message", mxCreateString(raisedMessage));
  mxSetField(error, 0, "identifier", mxCreateString(raisedIdentifier));
  mexCallMATLAB(0, nullptr, 1, &error, "error");
  mxDestroyArray(error);
  mexErrMsgIdAndTxt(raisedIdentifier, "%s", raisedMessage);
}

enum class CallEnd { results, emptyResults, userError };

// The call proper, with the interrupt watch and the return of freed memory around it.
CallEnd runCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Display display) {
  // Runs on every way out, also when an error or an interrupt of the host unwinds the call.
  struct FreedMemoryReturn {
    ~FreedMemoryReturn() { returnFreedMemory(); }
  } freedMemoryReturn;
  const TALMIR::InterruptWatch interruptWatch;

  // Only the system's own failures are caught: the host's error and interrupt exceptions
  // must unwind the call to the host's handler. Objectives are released on every path.
  try {
    if (optimize(nlhs, plhs, nrhs, prhs, display)) return CallEnd::results;
  } catch (const TALMIR::FatalExitError& error) {
    // The optimizer has printed its message and the fatal-exit text (unless silenced).
    if (display == Display::final) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "TALMIR: the run ended through a fatal error (exit code=%i).\n", error.code());
      hostPrint(text);
    }
  } catch (const std::bad_alloc&) {
    hostPrint("TALMIR ERROR: out of memory.\n");
  } catch (const UserProgrammingError& error) {
    std::snprintf(raisedIdentifier, sizeof raisedIdentifier, "%s", error.identifier);
    std::snprintf(raisedMessage, sizeof raisedMessage, "%s", error.message);
    return CallEnd::userError;
  }
  return CallEnd::emptyResults;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // A fatal exit inside a silenced nested run may have left the threshold raised.
  TALMIR::setVerbosityLevel(0);
  Display display = nrhs >= 4 ? readDisplay(prhs[3]) : Display::iter;
  TALMIR::setHostMuted(display == Display::off);
  bool silentCore = display == Display::off || display == Display::final;
  TALMIR::setConsoleSink(silentCore ? dropText : TALMIR::hostPrint);
  summaryDisplay = display == Display::final;
  TALMIR::clearFailureMessage();
  TALMIR::setFatalExitNote(noteFatalExit);

  TALMIR::setKeyReader(readNoKey);
  mexAtExit(releaseCachesAtExit);

  if (!silentCore) {
    hostPrint(kBanner);
    hostPrint("\n");
  }
  if (nrhs < 4 || nlhs < 1) {
    hostPrint(kUsage);
    // Outputs asked of the usage call (too few inputs) exist, empty, so that the caller's
    // assignment does not fail.
    createEmptyOutputs(nlhs, plhs);
    return;
  }
  if (display == Display::invalid) {
    hostPrint("TALMIR ERROR: 'parameter.display' must be 'iter', 'final' or 'off'.\n");
    createEmptyOutputs(nlhs, plhs);
    return;
  }
  // A fifth output would never be set; refusing the call before any evaluation is cheaper
  // for the user than a run whose results an undefined output then throws away.
  if (nlhs > kResultCount) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: matlabTalmir returns at most %d outputs, %d were asked for.\n",
                  kResultCount, nlhs);
    hostPrint(text);
    createEmptyOutputs(nlhs, plhs);
    return;
  }

  switch (runCall(nlhs, plhs, nrhs, prhs, display)) {
    case CallEnd::results:
      return;
    case CallEnd::userError:
      raiseUserError();
      return;
    case CallEnd::emptyResults:
      createEmptyOutputs(nlhs, plhs);
      return;
  }
}
