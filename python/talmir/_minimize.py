"""talmir.minimize: scipy.optimize's conventions read into the core's Problem and Options.

The core (talmir._core, over the C++ solve) takes the problem in its own convention:
bounds lower <= x <= upper, linear rows A x >= b, inequalities c(x) >= 0, equalities
h(x) = 0. This module turns Bounds, (lb, ub) pairs, LinearConstraint, NonlinearConstraint
and the dicts {'type': 'ineq' | 'eq', 'fun': ...} into that form, wraps the user's functions
so that the core sees (value, flag) pairs, and turns the core's summary into an
OptimizeResult.

The user's functions are called with a fresh 1-D float array x (n entries) that they may
keep. An exception raised in fun is either a programming error (NameError, TypeError,
IndexError, AttributeError, ImportError, SyntaxError, MemoryError, RecursionError, and every
BaseException that is not an Exception, such as KeyboardInterrupt), which ends the run at
once and reaches the caller with its traceback, or a failed evaluation (any other
exception): counted in nfail, recorded in the trace with the flag 1, and kept in
last_error; the method steps back from the point.
"""

import difflib
import math
import numbers
import sys

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, OptimizeResult

from . import _core
from ._core import TalmirError

# Exceptions that say the function is wrong rather than that it could not compute at x.
PROGRAMMING_ERRORS = (NameError, TypeError, IndexError, AttributeError, ImportError,
                      SyntaxError, MemoryError, RecursionError)

# The options of minimize and the core's settings they set (defaults: talmir._core's).
_OPTION_KEYS = {
    "rhobeg": "rhoStart",
    "rhoend": "rhoEnd",
    "maxiter": "maxIterations",
    "maxfev": "maxEvaluations",
    "scaling": "scaling",
    "initial_points": "initialPoints",
    "exact_constraints": "exactConstraints",
    "honour_linear": "honourLinear",
    "batch_size": "batchSize",
    "noise_absolute": "noiseAbsolute",
    "noise_relative": "noiseRelative",
    "target": "target",
    "initial_trace": "initialTrace",
    "display": "display",
    "disp": "display",
    "vectorized": None,
}


def default_options():
    """The options of minimize with their defaults (those of the core's Options)."""
    d = _core.default_options()
    return {
        "rhobeg": d["rhoStart"],
        "rhoend": d["rhoEnd"],
        "maxiter": None,
        "maxfev": "%d * n" % d["evaluationsPerVariable"],
        "scaling": "auto",
        "initial_points": "auto",
        "exact_constraints": d["exactConstraints"],
        "honour_linear": d["honourLinear"],
        "batch_size": d["batchSize"],
        "noise_absolute": d["noiseAbsolute"],
        "noise_relative": d["noiseRelative"],
        "target": None,
        "initial_trace": None,
        "display": d["display"],
        "vectorized": False,
    }


def _describe(value):
    if isinstance(value, (str, bytes)):
        return "the string %r" % (value,)
    if value is None:
        return "None"
    array = np.asarray(value)
    if array.ndim > 0:
        return "an array of shape %s" % (array.shape,)
    return "%r (of type %s)" % (value, type(value).__name__)


def _scalar(value, x):
    """value as a float; TypeError when fun returned anything but one real number."""
    if isinstance(value, numbers.Real) and not isinstance(value, (str, bytes)):
        return float(value)
    if not isinstance(value, (str, bytes)) and value is not None:
        array = np.asarray(value)
        if array.size == 1 and array.dtype.kind in "fiub":
            return float(array.reshape(()))
    raise TypeError("fun must return one real number; it returned %s at x = %s"
                    % (_describe(value), np.array2string(np.asarray(x))))


def _as_vector(name, value, n):
    try:
        v = np.asarray(value, dtype=float)
    except (TypeError, ValueError):
        raise ValueError("%s must be numbers; it is %s" % (name, _describe(value))) from None
    if v.size == 1 and n > 1:
        v = np.full(n, float(v.reshape(-1)[0]))
    v = v.reshape(-1) if v.ndim > 1 and v.size == n else v
    if v.shape != (n,):
        raise ValueError("%s has shape %s; the problem has %d variables" % (name, v.shape, n))
    return v


def _bounds(bounds, n):
    """(lower, upper) arrays of n entries, -inf/inf where absent."""
    if bounds is None:
        return [], []
    if isinstance(bounds, Bounds):
        lower = _as_vector("bounds.lb", bounds.lb, n)
        upper = _as_vector("bounds.ub", bounds.ub, n)
    else:
        pairs = list(bounds)
        if len(pairs) != n:
            raise ValueError("bounds has %d (lb, ub) pairs; the problem has %d variables"
                             % (len(pairs), n))
        lower, upper = np.empty(n), np.empty(n)
        for i, pair in enumerate(pairs):
            try:
                lb, ub = pair
            except (TypeError, ValueError):
                raise ValueError("bounds[%d] must be a pair (lb, ub); it is %s"
                                 % (i, _describe(pair))) from None
            lower[i] = -np.inf if lb is None else float(lb)
            upper[i] = np.inf if ub is None else float(ub)
    for name, v in (("lower", lower), ("upper", upper)):
        bad = np.flatnonzero(np.isnan(v))
        if bad.size:
            raise ValueError("bounds: the %s bound of variable %d is NaN (an absent bound is "
                             "-inf or inf, or None in a pair)" % (name, bad[0]))
    crossed = np.flatnonzero(lower > upper)
    if crossed.size:
        i = crossed[0]
        raise ValueError("bounds: variable %d has lb = %g above ub = %g: no point satisfies the "
                         "bounds" % (i, lower[i], upper[i]))
    return list(lower), list(upper)


def _limits(name, lb, ub, count):
    lb = np.broadcast_to(np.asarray(lb, dtype=float), (count,)).copy() if np.ndim(lb) == 0 \
        else np.asarray(lb, dtype=float).reshape(-1)
    ub = np.broadcast_to(np.asarray(ub, dtype=float), (count,)).copy() if np.ndim(ub) == 0 \
        else np.asarray(ub, dtype=float).reshape(-1)
    if lb.shape != (count,) or ub.shape != (count,):
        raise ValueError("%s: lb and ub must have %d entries (one per constraint), not %s and %s"
                         % (name, count, lb.shape, ub.shape))
    if np.isnan(lb).any() or np.isnan(ub).any():
        raise ValueError("%s: lb and ub must not be NaN (an absent limit is -inf or inf)" % name)
    if (lb > ub).any():
        i = int(np.flatnonzero(lb > ub)[0])
        raise ValueError("%s: constraint %d has lb = %g above ub = %g" % (name, i, lb[i], ub[i]))
    return lb, ub


class _Constraints:
    """The constraints of minimize in the core's form.

    Linear rows A_i x >= b_i go to the core as they are: from lb <= A x <= ub, a row for each
    finite lb_i (A_i x >= lb_i) and each finite ub_i (-A_i x >= -ub_i). A row with lb_i ==
    ub_i is an equality, computed here (A_i x - lb_i) among the equalities, with no call of a
    user's function. Each non-linear function is called once per point for all its values;
    lb <= g(x) <= ub becomes the inequalities g_i - lb_i >= 0 and ub_i - g_i >= 0 (finite
    limits), lb_i == ub_i the equality g_i - lb_i = 0.
    """

    def __init__(self, constraints, n, x0, errors):
        self.n = n
        self.errors = errors
        self.rows, self.b = [], []
        self.linear_equalities = []  # (row, value)
        self.functions = []  # (fun, inequality rows, equality rows) with rows (i, limit, sign)
        self.calls = 0
        self._key = None
        self._values = None
        self._known = {}  # function index -> (bits of x0, its values at x0)
        if constraints is None:
            constraints = ()
        if isinstance(constraints, (LinearConstraint, NonlinearConstraint, dict)):
            constraints = (constraints,)
        for k, c in enumerate(constraints):
            name = "constraints[%d]" % k
            if isinstance(c, LinearConstraint):
                self._add_linear(name, c)
            elif isinstance(c, NonlinearConstraint):
                self._add_nonlinear(name, c.fun, c.lb, c.ub, x0)
            elif isinstance(c, dict):
                kind = c.get("type")
                if kind not in ("ineq", "eq") or not callable(c.get("fun")):
                    raise ValueError("%s: a constraint dict needs 'type' ('ineq' or 'eq') and a "
                                     "callable 'fun'" % name)
                args = tuple(c.get("args", ()))
                fun = c["fun"] if not args else (lambda x, f=c["fun"], a=args: f(x, *a))
                self._add_nonlinear(name, fun, 0.0, np.inf if kind == "ineq" else 0.0, x0)
            else:
                raise TypeError("%s must be a LinearConstraint, a NonlinearConstraint or a dict, "
                                "not %s" % (name, type(c).__name__))
        self.inequality_count = sum(len(f[1]) for f in self.functions)
        self.equality_count = (sum(len(f[2]) for f in self.functions)
                               + len(self.linear_equalities))

    def _add_linear(self, name, c):
        A = np.atleast_2d(np.asarray(c.A, dtype=float))
        if A.ndim != 2 or A.shape[1] != self.n:
            raise ValueError("%s: A has shape %s; it needs %d columns" % (name, A.shape, self.n))
        if not np.isfinite(A).all():
            raise ValueError("%s: A has a value that is NaN or infinite" % name)
        lb, ub = _limits(name, c.lb, c.ub, A.shape[0])
        for i in range(A.shape[0]):
            if lb[i] == ub[i]:
                self.linear_equalities.append((A[i].copy(), lb[i]))
                continue
            if np.isfinite(lb[i]):
                self.rows.extend(A[i])
                self.b.append(lb[i])
            if np.isfinite(ub[i]):
                self.rows.extend(-A[i])
                self.b.append(-ub[i])

    def _add_nonlinear(self, name, fun, lb, ub, x0):
        if not callable(fun):
            raise TypeError("%s: fun must be callable" % name)
        if np.ndim(lb) > 0 or np.ndim(ub) > 0:
            count = max(np.size(lb), np.size(ub))
        else:
            # The number of constraints comes from fun at the start (one call, counted, whose
            # values the run takes when it measures the constraints there).
            count = self._call(fun, np.array(x0, dtype=float), name).size
        lb, ub = _limits(name, lb, ub, count)
        inequalities, equalities = [], []
        for i in range(count):
            if lb[i] == ub[i]:
                equalities.append((i, lb[i]))
                continue
            if np.isfinite(lb[i]):
                inequalities.append((i, lb[i], 1.0))
            if np.isfinite(ub[i]):
                inequalities.append((i, ub[i], -1.0))
        self.functions.append((fun, inequalities, equalities, name, count))

    def _call(self, fun, x, name):
        """fun at x0, for the number of its values; kept for the run's first question there."""
        self.calls += 1
        values = np.asarray(fun(x.copy()), dtype=float).reshape(-1)
        self._known[len(self.functions)] = (x.tobytes(), values)
        return values

    def _measure(self, x):
        """The values of every function at x (each called once per point), or None when one
        of them failed there."""
        key = x.tobytes()
        if key == self._key:
            return self._values
        values = []
        failed = False
        for index, (fun, _, _, name, count) in enumerate(self.functions):
            known = self._known.pop(index, None)
            if known is not None and known[0] == key:
                v = known[1]
            else:
                self.calls += 1
                try:
                    v = np.asarray(fun(x.copy()), dtype=float).reshape(-1)
                except PROGRAMMING_ERRORS:
                    raise
                except Exception as error:
                    self.errors.append(error)
                    failed = True
                    continue
            if v.size != count:
                raise ValueError("%s: fun returned %d values at x = %s, not the %d of its lb and "
                                 "ub (or of its first call)"
                                 % (name, v.size, np.array2string(x), count))
            values.append(v)
        self._key, self._values = key, (None if failed else values)
        return self._values

    def inequalities(self, x):
        measured = self._measure(x)
        if measured is None:
            return [math.nan] * self.inequality_count, 1
        out = []
        for (fun, rows, _, _, _), v in zip(self.functions, measured):
            out.extend(sign * (v[i] - limit) for i, limit, sign in rows)
        return out, 0

    def equalities(self, x):
        measured = self._measure(x)
        if measured is None:
            return [math.nan] * self.equality_count, 1
        out = []
        for (fun, _, rows, _, _), v in zip(self.functions, measured):
            out.extend(v[i] - limit for i, limit in rows)
        out.extend(float(row @ x) - value for row, value in self.linear_equalities)
        return out, 0


class _Objective:
    """fun as the core calls it: (value, flag) for one point, or for a batch."""

    def __init__(self, fun, args, errors):
        self.fun = fun
        self.args = args
        self.calls = 0
        self.errors = errors

    def __call__(self, x):
        self.calls += 1
        try:
            value = self.fun(x, *self.args)
        except PROGRAMMING_ERRORS:
            raise
        except Exception as error:
            self.errors.append(error)
            return math.nan, 1
        return _scalar(value, x), 0

    def batch(self, points):
        """Vectorized fun: one call with the n-by-k array of the points (one per column),
        which returns k values; a call that raises an ordinary exception or returns another
        number of values is repeated point by point."""
        k = points.shape[0]
        try:
            values = self.fun(np.ascontiguousarray(points.T), *self.args)
        except PROGRAMMING_ERRORS:
            raise
        except Exception:
            values = None
        if values is not None:
            array = np.asarray(values)
            if array.dtype.kind in "fiub" and array.size == k:
                self.calls += k
                return [float(v) for v in array.reshape(-1)], [0] * k
        answers = [self(points[i].copy()) for i in range(k)]
        return [a[0] for a in answers], [a[1] for a in answers]


def _options(options, n):
    options = dict(options or {})
    core = {}
    vectorized = False
    for key, value in options.items():
        if key not in _OPTION_KEYS:
            near = difflib.get_close_matches(key, list(_OPTION_KEYS), n=1)
            raise ValueError("unknown option %r%s; the options are %s" % (
                key, " (did you mean %r?)" % near[0] if near else "",
                ", ".join(sorted(_OPTION_KEYS))))
        if value is None:
            continue
        if key == "vectorized":
            vectorized = bool(value)
        elif key == "disp":
            core.setdefault("display", "final" if value else "off")
        elif key == "scaling":
            if isinstance(value, str):
                if value not in ("auto", "none"):
                    raise ValueError("options['scaling'] must be 'auto', 'none' or an array of "
                                     "%d positive factors, not %r" % (n, value))
                core["scaling"] = "automatic" if value == "auto" else "none"
            else:
                core["scaling"] = "factors"
                core["scalingFactors"] = list(_as_vector("options['scaling']", value, n))
        elif key in ("maxiter", "maxfev"):
            if value == np.inf:
                core[_OPTION_KEYS[key]] = _core.default_options()["noLimit"]
            elif isinstance(value, numbers.Integral) and not isinstance(value, bool) \
                    and value >= (0 if key == "maxiter" else 1) and value < 2**31 - 1:
                core[_OPTION_KEYS[key]] = int(value)
            else:
                raise ValueError("options[%r] must be a whole number >= %d, or np.inf; it is %s"
                                 % (key, 0 if key == "maxiter" else 1, _describe(value)))
        elif key == "initial_trace":
            trace = np.asarray(value, dtype=float)
            if trace.ndim != 2 or trace.shape[1] != n + 2:
                raise ValueError("options['initial_trace'] has shape %s; a trace of this "
                                 "problem has n + 2 = %d columns (the point, the value, the "
                                 "error flag)" % (trace.shape, n + 2))
            core["initialTrace"] = list(trace.reshape(-1))
        elif key in ("rhobeg", "rhoend", "noise_absolute", "noise_relative", "target"):
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise ValueError("options[%r] must be a number; it is %s"
                                 % (key, _describe(value)))
            core[_OPTION_KEYS[key]] = float(value)
        elif key == "batch_size":
            if isinstance(value, numbers.Integral) and not isinstance(value, bool) \
                    and 1 <= value < 2**31:
                core["batchSize"] = int(value)
            else:
                raise ValueError("options['batch_size'] must be a whole number >= 1; it is %s"
                                 % _describe(value))
        elif key in ("exact_constraints", "honour_linear"):
            core[_OPTION_KEYS[key]] = bool(value)
        else:
            core[_OPTION_KEYS[key]] = str(value)
    return core, vectorized


# The core's names of the settings in its messages, and minimize's.
_CORE_NAMES = [("rhoStart", "rhobeg"), ("rhoEnd", "rhoend"), ("maxIterations", "maxiter"),
               ("maxEvaluations", "maxfev"), ("batchSize", "batch_size"), ("scalingFactors", "scaling"),
               ("initialTrace", "initial_trace"), ("noiseAbsolute", "noise_absolute"),
               ("noiseRelative", "noise_relative"), ("Scaling::factors", "factors"),
               ("give the scaling factors (or none)", "give options['scaling'] (or 'none')")]


def _in_our_names(error):
    text = str(error)
    for core, ours in _CORE_NAMES:
        text = text.replace(core, ours)
    return ValueError(text)


def _run_core(objective, batch, x0, lower, upper, constraints, core_options, callback):
    """The call of the core: the frame the run is under way in (the GIL is released
    meanwhile, and taken back for every call of a Python function)."""
    return _core.solve(objective, batch, list(x0), lower, upper, constraints.rows,
                       constraints.b, constraints.inequality_count, constraints.inequalities,
                       constraints.equality_count, constraints.equalities, core_options,
                       callback, _print)


def _print(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def minimize(fun, x0, bounds=None, constraints=(), options=None, callback=None, *, args=()):
    """Minimise fun(x) without derivatives, subject to bounds and constraints.

    fun          f(x, *args) -> float, x a 1-D array of n floats.
    x0           start point (n numbers); need not be feasible.
    bounds       scipy.optimize.Bounds, or a sequence of n (lb, ub) pairs (None: no bound).
                 Bounds are hard: fun never sees a point outside them.
    constraints  a LinearConstraint, NonlinearConstraint or dict {'type': 'ineq'|'eq',
                 'fun': g} (g(x) >= 0, or = 0), or a sequence of them. A NonlinearConstraint
                 with lb == ub is an equality. Each non-linear function is called once per
                 point, for all its values.
    options      dict: rhobeg (0.1), rhoend (1e-6) the initial and final sampling distance
                 (in rescaled variables), maxiter (no limit), maxfev (500 n; np.inf: none),
                 scaling ('auto', 'none' or n positive factors), initial_points ('auto',
                 'full', 'n+1', '2n+1'), exact_constraints, honour_linear, noise_absolute,
                 noise_relative, target, initial_trace (an earlier result's trace),
                 display ('off', 'final', 'iter'; or disp=True), vectorized (fun takes an
                 n-by-k array of k points and returns k values), batch_size (1: one point
                 after the other; q > 1: rounds of up to q points, one call of fun each
                 with vectorized; maxfev counts points).
    callback     callback(intermediate_result) after every iteration, with an
                 OptimizeResult holding x, fun, nit, nfev and rho; returning True, or raising
                 StopIteration, ends the run (status -1).

    Returns an OptimizeResult with x, fun, success, status (1: an answer; 0: a budget
    spent; -1: stopped by the callback; -2: no feasible point; -4: stopped early, or ended
    where the model still slopes), message,
    nfev, nit, maxcv, and TALMIR's own: reason (the name of the end), nfail (failed
    evaluations), ncon (calls of the non-linear constraint functions), rho (at the end),
    rho_reductions (the rounds: the times rho was reduced), multipliers
    (the core's layout: see multiplier_layout, a dict of slices named lower, upper, linear,
    inequality, equality), trace (one row per evaluation: x, f(x), the error flag),
    nround (the rounds of evaluations: calls of fun, or of the vectorized fun),
    trace_rounds (the round of each row of trace, from 1; 0 for a row of initial_trace) and
    last_error (the last exception of fun or of a constraint function counted as a failure,
    or None).
    """
    if not callable(fun):
        raise TypeError("fun must be callable, not %s" % type(fun).__name__)
    try:
        x0 = np.asarray(x0, dtype=float)
    except (TypeError, ValueError):
        raise ValueError("x0 must be numbers; it is %s" % _describe(x0)) from None
    x0 = np.atleast_1d(x0)
    if x0.ndim != 1:
        raise ValueError("x0 must be one-dimensional; it has shape %s" % (x0.shape,))
    if x0.size == 0:
        raise ValueError("x0 is empty: the problem needs at least one variable")
    if not np.isfinite(x0).all():
        raise ValueError("x0[%d] is NaN or infinite; the start point must be finite"
                         % np.flatnonzero(~np.isfinite(x0))[0])
    n = x0.size
    lower, upper = _bounds(bounds, n)
    core_options, vectorized = _options(options, n)
    errors = []  # the exceptions counted as failures, of fun and of the constraint functions
    objective = _Objective(fun, tuple(args), errors)
    # A count of constraints that only a call can tell is asked at the start moved into the
    # bounds, where the run measures the constraints first when that point is feasible.
    start = np.clip(x0, lower, upper) if len(lower) else x0
    nonlinear = _Constraints(constraints, n, start, errors)
    monitor = None
    if callback is not None:
        if not callable(callback):
            raise TypeError("callback must be callable, not %s" % type(callback).__name__)

        def monitor(progress):
            intermediate = OptimizeResult(x=progress["x"], fun=progress["fun"],
                                          nit=progress["iteration"], nfev=progress["nfev"],
                                          rho=progress["rho"])
            try:
                return bool(callback(intermediate))
            except StopIteration:
                return True

    try:
        s = _run_core(objective, objective.batch if vectorized else None, x0, lower, upper,
                      nonlinear, core_options, monitor)
    except _core.InvalidInput as error:
        # The core's check of the problem and the options, before any evaluation.
        raise _in_our_names(error) from None
    except TalmirError as error:
        cause = errors[-1] if errors else None
        if cause is not None:
            raise TalmirError("%s (the last error of the problem's functions: %r)"
                              % (error, cause)) from cause
        raise
    return OptimizeResult(
        x=s["x"], fun=s["fun"], success=s["success"], status=s["status"],
        message=s["message"], nfev=s["nfev"], nit=s["nit"], maxcv=s["maxcv"],
        reason=s["reason"], nfail=s["nfail"], ncon=nonlinear.calls, rho=s["rho"],
        multipliers=s["multipliers"], multiplier_layout=s["layout"], trace=s["trace"],
        rho_reductions=s["rhoReductions"], nround=s["nround"], trace_rounds=s["trace_rounds"],
        last_error=errors[-1] if errors else None)
