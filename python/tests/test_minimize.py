"""talmir.minimize: scipy.optimize's constraint objects, bad input, the user's exceptions,
the callback, the options and the result."""

import math
import traceback

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, OptimizeResult

import talmir

# The answer of a run that ends at rhoend 1e-6 lies within a few rhoend of x* on these
# quadratics (the model is exact; rounding of the rows and bounds is far below).
X_TOLERANCE = 1e-5
# Multipliers come from the model's gradient at the answer: exact for quadratics up to
# rhoend times the curvature.
MULTIPLIER_TOLERANCE = 1e-3


def distance_to(center):
    center = np.asarray(center, dtype=float)
    return lambda x: float(np.sum((x - center) ** 2))


def test_first_call_of_the_readme():
    r = talmir.minimize(lambda x: (x[0] - 1) ** 2 + (x[1] - 2) ** 2, [0, 0])
    assert isinstance(r, OptimizeResult)
    assert r.success and r.status == 1 and r.reason == "rhoend" and r.rho_reductions == 5
    assert np.allclose(r.x, [1, 2], atol=X_TOLERANCE)
    assert r.nfev == r.trace.shape[0] and r.trace.shape[1] == 4
    assert r.maxcv == 0 and r.nfail == 0 and r.last_error is None


def test_fun_may_keep_the_points_it_is_given_and_takes_args():
    kept = []

    def f(x, center):
        kept.append(x)
        return float(np.sum((x - center) ** 2))

    r = talmir.minimize(f, [0, 0], args=(np.array([1.0, 2.0]),))
    assert np.allclose(r.x, [1, 2], atol=X_TOLERANCE)
    # Every point once, in the order of the trace, unchanged by the later calls.
    assert np.array_equal(np.array(kept), r.trace[:, :2])


def test_bounds_as_pairs_and_as_bounds_give_the_same_run():
    f = distance_to([1, 1])
    pairs = talmir.minimize(f, [0.2, 0.2], bounds=[(0, 0.5), (None, None)])
    scipy_bounds = talmir.minimize(f, [0.2, 0.2], bounds=Bounds([0, -np.inf], [0.5, np.inf]))
    assert np.array_equal(pairs.trace, scipy_bounds.trace)
    assert np.allclose(pairs.x, [0.5, 1], atol=X_TOLERANCE)
    # grad f = lambda_upper * grad(0.5 - x0) = -lambda e0 at x0 = 0.5: lambda = 1.
    upper = pairs.multipliers[pairs.multiplier_layout["upper"]]
    assert upper[0] == pytest.approx(1, abs=MULTIPLIER_TOLERANCE) and upper[1] == 0
    # Bounds are hard: no evaluation outside them.
    assert (pairs.trace[:, 0] >= 0).all() and (pairs.trace[:, 0] <= 0.5).all()


def test_two_sided_linear_constraint_is_two_rows_and_holds_at_every_evaluation():
    r = talmir.minimize(distance_to([2, 2]), [0.5, 0.6],
                        constraints=LinearConstraint([[1, 1]], 1, 1.5))
    assert np.allclose(r.x, [0.75, 0.75], atol=X_TOLERANCE)
    linear = r.multipliers[r.multiplier_layout["linear"]]
    assert linear.shape == (2,)
    # Rows x0 + x1 >= 1 (inactive) and -(x0 + x1) >= -1.5 (active, multiplier 2.5).
    assert linear[0] == 0 and linear[1] == pytest.approx(2.5, abs=MULTIPLIER_TOLERANCE)
    sums = r.trace[:, 0] + r.trace[:, 1]
    assert (sums >= 1 - 1e-9).all() and (sums <= 1.5 + 1e-9).all()


def test_linear_equality_needs_no_call_of_a_users_function():
    r = talmir.minimize(distance_to([2, 2]), [0, 0],
                        constraints=LinearConstraint([[1, 1]], 1, 1))
    assert np.allclose(r.x, [0.5, 0.5], atol=X_TOLERANCE)
    assert r.multipliers[r.multiplier_layout["equality"]].shape == (1,)
    assert r.ncon == 0 and r.success


def test_nonlinear_constraint_with_an_inequality_and_an_equality_is_called_once_per_point():
    seen = []

    def g(x):
        seen.append(x.tobytes())
        return [x[0] ** 2 + x[1] ** 2, x[0] - x[1]]

    r = talmir.minimize(distance_to([2, 2]), [0.1, 0.3],
                        constraints=NonlinearConstraint(g, [-np.inf, 0], [1, 0]))
    assert np.allclose(r.x, [math.sqrt(0.5)] * 2, atol=1e-4)
    assert r.success, r.message
    assert r.multipliers[r.multiplier_layout["inequality"]].shape == (1,)
    assert r.multipliers[r.multiplier_layout["equality"]].shape == (1,)
    assert len(seen) == len(set(seen)) == r.ncon


def test_constraint_dicts_with_args_are_inequalities_and_equalities():
    r = talmir.minimize(distance_to([2, 2]), [0.1, 0.1],
                        constraints=[{"type": "ineq", "fun": lambda x, c: c - x[0], "args": (0.5,)},
                                     {"type": "eq", "fun": lambda x: x[0] + x[1] - 1}])
    assert np.allclose(r.x, [0.5, 0.5], atol=1e-4)
    assert r.maxcv <= 1e-6


def test_infeasible_start_and_bounds_the_start_violates():
    # HS21-like: the start violates a bound and the row; the answer is on both.
    r = talmir.minimize(lambda x: 0.01 * x[0] ** 2 + x[1] ** 2 - 100, [-1, -1],
                        bounds=[(2, 50), (-50, 50)],
                        constraints=LinearConstraint([[10, -1]], 10, np.inf),
                        options={"rhobeg": 0.5})
    assert np.allclose(r.x, [2, 0], atol=X_TOLERANCE)
    assert (r.trace[:, 0] >= 2).all()


def never_called(x):
    raise AssertionError("fun was called")


BAD_INPUT = [
    ("x0 of two dimensions", dict(x0=[[0, 0], [0, 0]]), ValueError, "one-dimensional"),
    ("NaN in x0", dict(x0=[0, np.nan]), ValueError, "x0[1] is NaN"),
    ("x0 of strings", dict(x0=["a", "b"]), ValueError, "must be numbers"),
    ("empty x0", dict(x0=[]), ValueError, "x0 is empty"),
    ("three pairs", dict(bounds=[(0, 1)] * 3), ValueError, "3 (lb, ub) pairs"),
    ("NaN bound", dict(bounds=[(0, np.nan), (0, 1)]), ValueError, "upper bound of variable 0 is NaN"),
    ("NaN in Bounds", dict(bounds=Bounds([np.nan, 0], [1, 1])), ValueError, "is NaN"),
    ("crossed bounds", dict(bounds=[(0, 1), (2, 1)]), ValueError, "lb = 2 above ub = 1"),
    ("Bounds of another size", dict(bounds=Bounds([0, 0, 0], [1, 1, 1])), ValueError, "shape (3,)"),
    ("row of three columns", dict(constraints=LinearConstraint([[1, 1, 1]], 0, 1)), ValueError,
     "needs 2 columns"),
    ("limits of another size",
     dict(constraints=NonlinearConstraint(lambda x: [x[0], x[1]], [0, 0, 0], [1, 1])), ValueError,
     "must have 3 entries"),
    ("NaN limit", dict(constraints=LinearConstraint([[1, 1]], np.nan, 1)), ValueError, "NaN"),
    ("not a constraint", dict(constraints=[42]), TypeError, "LinearConstraint"),
    ("bad dict", dict(constraints={"type": "le", "fun": abs}), ValueError, "'ineq' or 'eq'"),
    ("misspelt option", dict(options={"maxfeval": 10}), ValueError, "did you mean 'maxfev'"),
    ("rhobeg beyond unit scale", dict(options={"rhobeg": 1}), ValueError,
     "rhobeg (1) is above 0.5 with automatic rescaling"),
    ("rhoend above rhobeg", dict(options={"rhoend": 1, "scaling": "none"}), ValueError,
     "rhobeg (0.1) is below rhoend (1)"),
    ("rhobeg too small for a first model",
     dict(options={"rhobeg": 1e-300, "rhoend": 0, "scaling": "none"}), ValueError,
     "rhobeg (1e-300) is too small: a first model needs rhobeg above"),
    ("maxfev of 0", dict(options={"maxfev": 0}), ValueError, "options['maxfev']"),
    ("fractional maxiter", dict(options={"maxiter": 2.5}), ValueError, "options['maxiter']"),
    ("scaling factor of 0", dict(options={"scaling": [1, 0]}), ValueError, "scaling[1] (0)"),
    ("unknown display", dict(options={"display": "loud"}), ValueError, "display must be"),
    ("trace of wrong width", dict(options={"initial_trace": np.zeros((2, 3))}), ValueError,
     "n + 2 = 4 columns"),
    ("callback not callable", dict(callback=3), TypeError, "callback must be callable"),
    ("batch_size of 0", dict(options={"batch_size": 0}), ValueError, "options['batch_size']"),
    ("fractional batch_size", dict(options={"batch_size": 2.5}), ValueError,
     "options['batch_size']"),
]


@pytest.mark.parametrize("what, change, error, text", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_is_refused_before_any_evaluation(what, change, error, text):
    arguments = dict(fun=never_called, x0=[0.5, 0.5])
    arguments.update(change)
    with pytest.raises(error) as raised:
        talmir.minimize(**arguments)
    assert text in str(raised.value)


RETURNED = [
    ("a vector", lambda x: x, "returned an array of shape (2,)"),
    ("a string", lambda x: "1.5", "returned the string '1.5'"),
    ("None", lambda x: None, "returned None"),
    ("a complex number", lambda x: 1 + 2j, "returned (1+2j)"),
]


@pytest.mark.parametrize("what, fun, text", RETURNED, ids=[c[0] for c in RETURNED])
def test_fun_returning_anything_but_a_number_ends_the_run_with_type_error(what, fun, text):
    calls = [0]

    def counted(x):
        calls[0] += 1
        return fun(x)

    with pytest.raises(TypeError) as raised:
        talmir.minimize(counted, [0.5, 0.5])
    assert "fun must return one real number" in str(raised.value)
    assert text in str(raised.value)
    assert calls[0] == 1


def test_constraint_function_returning_another_count_ends_the_run():
    with pytest.raises(ValueError, match="returned 2 values .* not the 3 of its lb and ub"):
        talmir.minimize(distance_to([1, 1]), [0.5, 0.5],
                        constraints=NonlinearConstraint(lambda x: [x[0], x[1]], [0, 0, 0], np.inf))


def test_one_element_array_and_numpy_scalars_are_numbers():
    r = talmir.minimize(lambda x: np.array([np.sum((x - 1) ** 2)]), [0, 0])
    assert r.success and np.allclose(r.x, [1, 1], atol=X_TOLERANCE)


def test_programming_error_in_fun_ends_the_run_at_once_with_its_traceback():
    calls = [0]

    def buggy_objective(x):
        calls[0] += 1
        if calls[0] == 5:
            return undefined_name  # noqa: F821
        return float(np.sum(x ** 2))

    with pytest.raises(NameError) as raised:
        talmir.minimize(buggy_objective, [1, 1])
    assert calls[0] == 5
    frames = [frame.name for frame in traceback.extract_tb(raised.value.__traceback__)]
    assert "buggy_objective" in frames


@pytest.mark.parametrize("error", [IndexError, TypeError, AttributeError])
def test_other_programming_errors_end_the_run_too(error):
    def f(x):
        raise error("bug")

    with pytest.raises(error):
        talmir.minimize(f, [1, 1])


def test_other_exceptions_are_counted_failed_evaluations():
    def f(x):
        if x[0] > 0.8:
            raise ValueError("cannot compute beyond 0.8")
        return float((x[0] - 1) ** 2 + (x[1] - 1) ** 2)

    r = talmir.minimize(f, [0, 0], options={"scaling": "none"})
    flagged = int(np.sum(r.trace[:, 3] != 0))
    assert r.nfail == flagged > 0
    assert isinstance(r.last_error, ValueError)
    assert r.x[0] <= 0.8
    assert r.nfev == r.trace.shape[0]


def test_a_start_point_that_fails_raises_talmir_error_from_the_users_exception():
    def f(x):
        raise ZeroDivisionError("no value anywhere")

    with pytest.raises(talmir.TalmirError) as raised:
        talmir.minimize(f, [1, 1])
    assert isinstance(raised.value.__cause__, ZeroDivisionError)
    assert "fatal error" in str(raised.value)


def test_keyboard_interrupt_raised_in_fun_ends_the_run_and_the_next_run_works():
    calls = [0]

    def f(x):
        calls[0] += 1
        if calls[0] == 7:
            raise KeyboardInterrupt
        return float(np.sum(x ** 2))

    with pytest.raises(KeyboardInterrupt):
        talmir.minimize(f, [1, 1])
    assert calls[0] == 7
    r = talmir.minimize(lambda x: float(np.sum((x - 3) ** 2)), [1, 1], options={"rhobeg": 0.5})
    assert r.success and np.allclose(r.x, [3, 3], atol=X_TOLERANCE)


def test_callback_sees_each_iteration_and_stops_the_run():
    seen = []

    def callback(intermediate_result):
        seen.append(intermediate_result)
        return intermediate_result.nit == 2

    r = talmir.minimize(distance_to([1, 2]), [0, 0], callback=callback)
    assert [s.nit for s in seen] == [0, 1, 2]
    assert r.status == -1 and r.reason == "monitor" and not r.success
    assert r.nit == 2
    assert np.array_equal(r.x, seen[-1].x) and r.fun == seen[-1].fun
    assert seen[-1].nfev == r.nfev


def test_callback_raising_stop_iteration_stops_and_other_exceptions_propagate():
    def stop(intermediate_result):
        raise StopIteration

    assert talmir.minimize(distance_to([1, 2]), [0, 0], callback=stop).status == -1

    def broken(intermediate_result):
        raise RuntimeError("callback failed")

    with pytest.raises(RuntimeError, match="callback failed"):
        talmir.minimize(distance_to([1, 2]), [0, 0], callback=broken)


def test_minimize_from_inside_fun_is_a_run_of_its_own():
    alone = talmir.minimize(distance_to([0.5]), [1.0])
    nested = []

    def f(x):
        if len(nested) < 2:
            nested.append(talmir.minimize(distance_to([0.5]), [1.0]))
        return float(np.sum(x ** 2))

    outer = talmir.minimize(f, [1, 1])
    plain = talmir.minimize(lambda x: float(np.sum(x ** 2)), [1, 1])
    assert len(nested) == 2
    for r in nested:
        assert np.array_equal(r.x, alone.x) and np.array_equal(r.trace, alone.trace)
    assert np.array_equal(outer.trace, plain.trace) and outer.nfev == plain.nfev


def test_maxfev_ends_the_run_at_the_best_recorded_point():
    r = talmir.minimize(distance_to([1, 2, 3]), [0, 0, 0], options={"maxfev": 12})
    assert r.nfev == 12 and r.status == 0 and r.reason == "evaluations"
    assert r.trace.shape[0] == 12
    assert r.fun == np.min(r.trace[r.trace[:, 4] == 0, 3])


def test_vectorized_fun_gives_the_run_of_single_calls():
    center = np.array([1.0, -2.0, 0.5])

    def f(x):
        return np.sum((x - center.reshape((3,) + (1,) * (x.ndim - 1))) ** 2, axis=0)

    batches = []

    def vectorized(x):
        batches.append(x.shape)
        return f(x)

    options = {"initial_points": "full", "scaling": "none"}
    single = talmir.minimize(f, [0, 0, 0], options=options)
    batched = talmir.minimize(vectorized, [0, 0, 0], options=dict(options, vectorized=True))
    assert np.array_equal(single.trace, batched.trace)
    assert batched.nfev == single.nfev
    assert any(len(s) == 2 and s[1] > 1 for s in batches)


def test_vectorized_fun_that_raises_on_batches_is_evaluated_point_by_point():
    def f(x):
        if x.ndim == 2 and x.shape[1] > 1:
            raise ValueError("one point at a time")
        return float(np.sum((x.reshape(-1) - 1) ** 2))

    r = talmir.minimize(f, [0, 0], options={"vectorized": True, "initial_points": "full"})
    assert r.success and r.nfail == 0 and r.nfev == r.trace.shape[0]


def test_batch_size_hands_out_rounds_of_points_that_the_trace_names():
    center = np.array([1.0, -2.0, 0.5, 3.0])

    def f(x):
        return np.sum((x - center.reshape((4,) + (1,) * (x.ndim - 1))) ** 2
                      + 0.1 * (x - center.reshape((4,) + (1,) * (x.ndim - 1))) ** 4, axis=0)

    calls = []

    def vectorized(x):
        calls.append(x.shape[1] if x.ndim == 2 else 1)
        return f(x)

    options = {"scaling": "none", "rhobeg": 0.5, "vectorized": True, "batch_size": 4}
    r = talmir.minimize(vectorized, [0, 0, 0, 0], options=options)
    assert np.allclose(r.x, center, atol=1e-4)
    # The start point, the first model's sites, then rounds of at most 4 points.
    assert all(k <= 4 for k in calls[2:]) and any(k > 1 for k in calls[2:])
    assert r.nround == len(calls) and r.nfev == sum(calls) == r.trace.shape[0]
    assert list(np.bincount(r.trace_rounds)[1:]) == calls
    # The budget counts points: a round larger than what is left is cut to it.
    calls.clear()
    cut = talmir.minimize(vectorized, [0, 0, 0, 0], options=dict(options, maxfev=17))
    assert cut.nfev == 17 == sum(calls) and cut.status == 0


def test_display(capsys):
    talmir.minimize(distance_to([1, 2]), [0, 0])
    assert capsys.readouterr().out == ""
    r = talmir.minimize(distance_to([1, 2]), [0, 0], options={"disp": True})
    out = capsys.readouterr().out
    assert out.startswith("TALMIR: f=") and out.count("\n") == 1 and r.message in out
    talmir.minimize(distance_to([1, 2]), [0, 0], options={"display": "iter"})
    assert "init finished." in capsys.readouterr().out


def test_initial_trace_resumes_without_calling_fun_again():
    first = talmir.minimize(distance_to([1, 2]), [0, 0])
    calls = [0]

    def f(x):
        calls[0] += 1
        return distance_to([1, 2])(x)

    again = talmir.minimize(f, [0, 0], options={"initial_trace": first.trace})
    assert calls[0] == 0
    assert np.array_equal(again.x, first.x)


def test_defaults_are_those_of_the_core():
    d = talmir.default_options()
    assert d["rhobeg"] == 0.1 and d["rhoend"] == 1e-6 and d["maxfev"] == "500 * n"
    assert d["display"] == "off" and d["scaling"] == "auto"
