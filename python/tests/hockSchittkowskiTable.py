"""The problems of tests/support/solveTable.h written in Python, expression for expression as
in tests/support/hockSchittkowski.cpp and hockSchittkowskiEqualities.cpp, so that every value
is the same double as in C++: the Python tests solve them through talmir.minimize and compare
with the C++ solve of the same table (the program hockSchittkowskiSolveTable).

Each entry: minimize's arguments (fun, x0, bounds, constraints) and the options of the table
(no rescaling, rhoend 1e-6, the pass budget of the C++ table), in scipy's own forms of the
constraints (x1 + x2 + 2 x3 <= 3 as LinearConstraint(A, -inf, 3), c(x) <= 0 as
NonlinearConstraint(g, -inf, 0)), which the module turns into the core's form bit for bit.
"""

import math

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint

INF = np.inf
# runOptimizer's niter of the C++ table (5000 passes through the head of the loop).
MAX_ITERATIONS = 4999


def sq(v):
    return v * v


def _hs1():
    return dict(fun=lambda x: 100 * sq(x[1] - x[0] * x[0]) + sq(1 - x[0]), x0=[-2, 1],
                bounds=Bounds([-INF, -1.5], [INF, INF]), constraints=())


def _hs21():
    return dict(fun=lambda x: 0.01 * x[0] * x[0] + x[1] * x[1] - 100, x0=[-1, -1],
                bounds=[(2, 50), (-50, 50)],
                constraints=LinearConstraint([[10, -1]], 10, INF), rhobeg=1)


def _hs35():
    def f(x):
        return (9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1]
                + x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2])
    return dict(fun=f, x0=[0.5, 0.5, 0.5], bounds=[(0, None)] * 3,
                constraints=[LinearConstraint([[1, 1, 2]], -INF, 3)])


def _hs43():
    def f(x):
        return (x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0]
                - 5 * x[1] - 21 * x[2] + 7 * x[3])

    def c(x):
        x1, x2, x3, x4 = x[0], x[1], x[2], x[3]
        return -np.array([8 - x1 * x1 - x2 * x2 - x3 * x3 - x4 * x4 - x1 + x2 - x3 + x4,
                          10 - x1 * x1 - 2 * x2 * x2 - x3 * x3 - 2 * x4 * x4 + x1 + x4,
                          5 - 2 * x1 * x1 - x2 * x2 - x3 * x3 - 2 * x1 + x2 + x4])
    return dict(fun=f, x0=[0, 0, 0, 0], bounds=None,
                constraints=NonlinearConstraint(c, -INF, np.zeros(3)))


def _hs65():
    return dict(fun=lambda x: sq(x[0] - x[1]) + sq(x[0] + x[1] - 10) / 9 + sq(x[2] - 5),
                x0=[-5, 5, 0], bounds=Bounds([-4.5, -4.5, -5], [4.5, 4.5, 5]),
                constraints={"type": "ineq",
                             "fun": lambda x: [48 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2]]})


def _hs76():
    def f(x):
        return (x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3]
                - x[0] * x[2] + x[2] * x[3] - x[0] - 3 * x[1] + x[2] - x[3])
    return dict(fun=f, x0=[0.5] * 4, bounds=Bounds(0, INF),
                constraints=[LinearConstraint([[1, 2, 1, 1], [3, 1, 2, -1]], -INF, [5, 4]),
                             LinearConstraint([[0, 1, 4, 0]], 1.5, INF)])


def _circle():
    return dict(fun=lambda x: sq(x[0] - 2) + sq(x[1] - 2), x0=[0, 0], bounds=None,
                constraints=NonlinearConstraint(lambda x: sq(x[0]) + sq(x[1]) - 1, [0], [0]))


def _circle_strip():
    return dict(fun=lambda x: sq(x[0] - 2) + sq(x[1] - 2), x0=[3, 3], bounds=None,
                constraints=[NonlinearConstraint(lambda x: x[0], [-INF], [0.6]),
                             {"type": "eq", "fun": lambda x: [sq(x[0]) + sq(x[1]) - 1]}])


def _hs6():
    return dict(fun=lambda x: sq(1 - x[0]), x0=[-1.2, 1], bounds=None,
                constraints=NonlinearConstraint(lambda x: [10 * (x[1] - sq(x[0]))], [0], [0]))


PROBLEMS = {"HS1": _hs1, "HS21": _hs21, "HS35": _hs35, "HS43": _hs43, "HS65": _hs65,
            "HS76": _hs76, "circle": _circle, "circleStrip": _circle_strip, "HS6": _hs6}


def arguments(label):
    """(fun, x0, bounds, constraints, options) of minimize for the problem label."""
    p = PROBLEMS[label]()
    options = {"rhobeg": p.pop("rhobeg", 0.1), "rhoend": 1e-6, "maxiter": MAX_ITERATIONS,
               "maxfev": math.inf, "scaling": "none"}
    return p["fun"], p["x0"], p["bounds"], p["constraints"], options
