// talmir._core: the Python host of the optimizer. It reads Python values into Problem and
// Options, calls solve with the GIL released, and writes Summary back as a dict; the package's
// Python code (talmir/_minimize.py) turns scipy.optimize's conventions into these calls and
// the dict into an OptimizeResult.
//
// Every call of a Python function (f, the constraints, the batch form, the monitor, the
// console) takes the GIL back for the call, and first lets Python handle a pending signal
// (Ctrl-C). A Python exception there ends the run at once: it is kept, the run unwinds (a
// RunAborted passes through the core, released on the way), and the exception is raised again
// with its traceback once the GIL is held. A fatal exit of the method raises TalmirError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/solve.h"
#include "diagnostics/diagnostics.h"

namespace py = pybind11;

namespace {

// Carries a run's end by a Python exception through the core. Not derived from
// std::exception, like the core's fatal exit, so that no generic handler on the way takes it.
class RunAborted {};

// The fatal exit of the method, as talmir.TalmirError (a RuntimeError).
class TalmirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A problem or options that the core's checks refuse, as talmir._core.InvalidInput (a
// ValueError), apart from the ValueErrors of the user's functions.
class InvalidInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The exception that ended the run, raised again by solveFromPython.
struct AbortState {
  std::exception_ptr error;
};

// Runs call with the GIL held; a pending signal or an exception of the call ends the run.
template <typename Call>
auto withPython(AbortState* state, Call call) -> decltype(call()) {
  py::gil_scoped_acquire gil;
  try {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return call();
  } catch (...) {
    state->error = std::current_exception();
    throw RunAborted();
  }
}

py::array_t<double> pointArray(const double* x, int n) {
  py::array_t<double> array(n);
  std::memcpy(array.mutable_data(), x, sizeof(double) * n);
  return array;
}

class PythonMonitor : public TALMIR::Monitor {
 public:
  PythonMonitor(py::object callback, py::object printer, AbortState* state)
      : callback_(std::move(callback)), printer_(std::move(printer)), state_(state) {}

  bool afterIteration(const TALMIR::Progress& progress) override {
    return withPython(state_, [&]() {
      if (callback_.is_none()) return false;
      py::dict values;
      values["iteration"] = progress.iteration;
      values["nfev"] = progress.evaluations;
      values["fun"] = progress.f;
      values["x"] = pointArray(progress.x.data(), static_cast<int>(progress.x.size()));
      values["rho"] = progress.rho;
      return py::cast<bool>(callback_(values));
    });
  }

  void print(const char* text) override {
    withPython(state_, [&]() {
      if (!printer_.is_none()) printer_(std::string(text));
    });
  }

 private:
  py::object callback_;
  py::object printer_;
  AbortState* state_;
};

template <typename T>
bool readOption(const py::dict& options, const char* key, T* value) {
  if (!options.contains(key)) return false;
  py::object item = options[key];
  if (item.is_none()) return false;
  *value = item.cast<T>();
  return true;
}

TALMIR::Options readOptions(const py::dict& o) {
  TALMIR::Options options;
  readOption(o, "rhoStart", &options.rhoStart);
  readOption(o, "rhoEnd", &options.rhoEnd);
  readOption(o, "maxIterations", &options.maxIterations);
  readOption(o, "maxEvaluations", &options.maxEvaluations);
  std::string text;
  if (readOption(o, "scaling", &text)) {
    if (text == "automatic")
      options.scaling = TALMIR::Scaling::automatic;
    else if (text == "none")
      options.scaling = TALMIR::Scaling::none;
    else if (text == "factors")
      options.scaling = TALMIR::Scaling::factors;
    else
      throw std::invalid_argument("scaling must be 'automatic', 'none' or 'factors'.");
  }
  readOption(o, "scalingFactors", &options.scalingFactors);
  if (readOption(o, "initialPoints", &text)) {
    if (text == "full")
      options.initialPoints = TALMIR::InitialPoints::full;
    else if (text == "n+1")
      options.initialPoints = TALMIR::InitialPoints::simplex;
    else if (text == "2n+1")
      options.initialPoints = TALMIR::InitialPoints::twoSided;
    else if (text != "auto")
      throw std::invalid_argument("initial_points must be 'auto', 'full', 'n+1' or '2n+1'.");
  }
  readOption(o, "exactConstraints", &options.exactConstraints);
  readOption(o, "honourLinear", &options.honourLinear);
  readOption(o, "batchSize", &options.batchSize);
  readOption(o, "noiseAbsolute", &options.noiseAbsolute);
  readOption(o, "noiseRelative", &options.noiseRelative);
  double target = 0;
  if (readOption(o, "target", &target)) options.target = target;
  readOption(o, "initialTrace", &options.initialTrace);
  if (readOption(o, "display", &text)) {
    if (text == "off")
      options.display = TALMIR::Display::off;
    else if (text == "final")
      options.display = TALMIR::Display::final;
    else if (text == "iter")
      options.display = TALMIR::Display::iter;
    else
      throw std::invalid_argument("display must be 'off', 'final' or 'iter'.");
  }
  return options;
}

const char* scalingName(TALMIR::Scaling scaling) {
  switch (scaling) {
    case TALMIR::Scaling::automatic:
      return "automatic";
    case TALMIR::Scaling::none:
      return "none";
    case TALMIR::Scaling::factors:
      return "factors";
  }
  return "automatic";
}

const char* displayName(TALMIR::Display display) {
  switch (display) {
    case TALMIR::Display::off:
      return "off";
    case TALMIR::Display::final:
      return "final";
    case TALMIR::Display::iter:
      return "iter";
  }
  return "off";
}

// The defaults of Options, in the keys of readOptions.
py::dict defaultOptions() {
  const TALMIR::Options o;
  py::dict d;
  d["rhoStart"] = o.rhoStart;
  d["rhoEnd"] = o.rhoEnd;
  d["maxIterations"] = o.maxIterations;
  d["maxEvaluations"] = o.maxEvaluations;
  d["scaling"] = scalingName(o.scaling);
  d["initialPoints"] = "auto";
  d["exactConstraints"] = o.exactConstraints;
  d["honourLinear"] = o.honourLinear;
  d["batchSize"] = o.batchSize;
  d["noiseAbsolute"] = o.noiseAbsolute;
  d["noiseRelative"] = o.noiseRelative;
  d["display"] = displayName(o.display);
  d["noLimit"] = TALMIR::Options::kNoLimit;
  d["defaultBudget"] = TALMIR::Options::kDefaultBudget;
  d["evaluationsPerVariable"] = TALMIR::Options::kEvaluationsPerVariable;
  return d;
}

py::dict summaryDict(const TALMIR::Summary& s, int n) {
  py::dict d;
  d["x"] = pointArray(s.x.data(), n);
  d["fun"] = s.f;
  d["multipliers"] = pointArray(s.multipliers.data(), static_cast<int>(s.multipliers.size()));
  py::dict layout;
  const TALMIR::MultiplierLayout& l = s.layout;
  layout["lower"] = py::slice(l.lowerBound(0), l.upperBound(0), 1);
  layout["upper"] = py::slice(l.upperBound(0), l.linearRow(0), 1);
  layout["linear"] = py::slice(l.linearRow(0), l.inequality(0), 1);
  layout["inequality"] = py::slice(l.inequality(0), l.equality(0), 1);
  layout["equality"] = py::slice(l.equality(0), l.size(), 1);
  d["layout"] = layout;
  d["reason"] = TALMIR::reasonName(s.reason);
  d["status"] = s.exitFlag();
  d["success"] = s.success();
  d["message"] = s.message;
  d["nfev"] = s.evaluations;
  d["nfail"] = s.failedEvaluations;
  d["constraintCalls"] = s.constraintCalls;
  d["nit"] = s.iterations;
  d["rhoReductions"] = s.rhoReductions;
  d["rho"] = s.rho;
  d["maxcv"] = s.maxViolation;
  py::array_t<double> trace({s.traceLines, n + 2});
  if (!s.trace.empty())
    std::memcpy(trace.mutable_data(), s.trace.data(), sizeof(double) * s.trace.size());
  d["trace"] = trace;
  d["nround"] = s.rounds;
  d["trace_rounds"] =
      py::array_t<int>(static_cast<py::ssize_t>(s.traceRounds.size()), s.traceRounds.data());
  return d;
}

// fun(x) -> (value, flag); batch(X) -> (values, flags) with X of k rows; inequalities(x) and
// equalities(x) -> (values, flag); callback(progress dict) -> stop; printer(text).
py::dict solveFromPython(py::object fun, py::object batch, std::vector<double> x0,
                         std::vector<double> lower, std::vector<double> upper,
                         std::vector<double> linearRows, std::vector<double> b, int inequalityCount,
                         py::object inequalities, int equalityCount, py::object equalities,
                         py::dict options, py::object callback, py::object printer) {
  AbortState state;
  TALMIR::Problem problem;
  problem.x0 = std::move(x0);
  const int n = problem.dimension();
  problem.lower = std::move(lower);
  problem.upper = std::move(upper);
  problem.linearRows = std::move(linearRows);
  problem.b = std::move(b);
  problem.objective = [&](const double* x, int* flag) {
    return withPython(&state, [&]() {
      py::tuple answer = fun(pointArray(x, n));
      *flag = answer[1].cast<int>();
      return answer[0].cast<double>();
    });
  };
  if (!batch.is_none())
    problem.objectiveBatch = [&](const double* points, int k, double* values, int* flags) {
      return withPython(&state, [&]() {
        py::array_t<double> array({k, n});
        std::memcpy(array.mutable_data(), points, sizeof(double) * k * n);
        py::tuple answer = batch(array);
        auto v = answer[0].cast<std::vector<double>>();
        auto f = answer[1].cast<std::vector<int>>();
        if (static_cast<int>(v.size()) != k || static_cast<int>(f.size()) != k)
          throw std::length_error("the batch form returned another number of values");
        for (int i = 0; i < k; i++) {
          values[i] = v[i];
          flags[i] = f[i];
        }
        return true;
      });
    };
  auto constraints = [&](py::object& function, int count) -> TALMIR::ConstraintsCall {
    return [&function, count, &state, n](const double* x, double* values, int* flags) {
      withPython(&state, [&]() {
        py::tuple answer = function(pointArray(x, n));
        auto v = answer[0].cast<std::vector<double>>();
        if (static_cast<int>(v.size()) != count)
          throw std::length_error("a constraint function returned another number of values");
        std::copy(v.begin(), v.end(), values);
        // One flag for the function: every constraint failed or none.
        std::fill(flags, flags + count, answer[1].cast<int>());
      });
    };
  };
  problem.inequalityCount = inequalityCount;
  if (inequalityCount > 0) problem.inequalities = constraints(inequalities, inequalityCount);
  problem.equalityCount = equalityCount;
  if (equalityCount > 0) problem.equalities = constraints(equalities, equalityCount);

  PythonMonitor monitor(callback, printer, &state);
  TALMIR::Summary summary;
  try {
    const TALMIR::Options parsed = readOptions(options);
    py::gil_scoped_release release;
    summary = TALMIR::solve(problem, parsed, &monitor);
  } catch (const std::invalid_argument& error) {
    throw InvalidInput(error.what());
  } catch (const RunAborted&) {
    std::rethrow_exception(state.error);
  } catch (const TALMIR::FatalExitError& error) {
    std::string text = TALMIR::lastFailureMessage();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    throw TalmirError("the run ended through a fatal error of the method (exit code " +
                      std::to_string(error.code()) + ")" + (text.empty() ? "" : ": " + text));
  }
  return summaryDict(summary, n);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The optimizer's core for talmir.minimize (see talmir/_minimize.py).";
  py::register_exception<TalmirError>(m, "TalmirError", PyExc_RuntimeError);
  py::register_exception<InvalidInput>(m, "InvalidInput", PyExc_ValueError);
  m.def("solve", &solveFromPython, py::arg("fun"), py::arg("batch"), py::arg("x0"),
        py::arg("lower"), py::arg("upper"), py::arg("linear_rows"), py::arg("b"),
        py::arg("inequality_count"), py::arg("inequalities"), py::arg("equality_count"),
        py::arg("equalities"), py::arg("options"), py::arg("callback"), py::arg("printer"));
  m.def("default_options", &defaultOptions);
}
