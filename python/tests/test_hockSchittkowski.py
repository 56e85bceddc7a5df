"""One table, two hosts: the problems of tests/support/solveTable.h solved through
talmir.minimize give the answers, multipliers, traces and counts of the C++ solve, to the bit.

The C++ side is the program hockSchittkowskiSolveTable of the build (its path in
TALMIR_SOLVE_TABLE, as make test-python sets it, else build/hockSchittkowskiSolveTable of the
clone), which prints solve()'s summary of each problem as one JSON line.
"""

import json
import os
import subprocess

import numpy as np
import pytest

import talmir
from hockSchittkowskiTable import PROBLEMS, arguments

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.environ.get("TALMIR_SOLVE_TABLE",
                         os.path.join(HERE, "..", "..", "build", "hockSchittkowskiSolveTable"))


@pytest.fixture(scope="module")
def cpp_table():
    if not os.path.exists(PROGRAM):
        pytest.skip("the C++ side of the table is not built (%s): make build, or set "
                    "TALMIR_SOLVE_TABLE" % PROGRAM)
    out = subprocess.run([PROGRAM], check=True, capture_output=True, text=True, timeout=600)
    rows = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    return {row["label"]: row for row in rows}


def test_table_lists_the_same_problems(cpp_table):
    assert sorted(cpp_table) == sorted(PROBLEMS)


@pytest.mark.parametrize("label", list(PROBLEMS))
def test_python_gives_the_run_of_the_cpp_solve(cpp_table, label):
    expected = cpp_table[label]
    fun, x0, bounds, constraints, options = arguments(label)
    calls = [0]

    def counted(x):
        calls[0] += 1
        return fun(x)

    r = talmir.minimize(counted, x0, bounds=bounds, constraints=constraints, options=options)
    print("%s: f = %.10g, %d evaluations, %d constraint calls, %d iterations: %s"
          % (label, r.fun, r.nfev, r.ncon, r.nit, r.message))
    assert r.x.tolist() == expected["x"]
    assert r.fun == expected["f"]
    assert r.multipliers.tolist() == expected["multipliers"]
    assert r.trace.shape == (expected["traceLines"], len(x0) + 2)
    assert r.trace.reshape(-1).tolist() == expected["trace"]
    assert r.nfev == expected["evaluations"] == calls[0]
    assert r.ncon == expected["constraintCalls"]
    assert r.nit == expected["iterations"]
    assert r.rho_reductions == expected["rhoReductions"]
    assert r.nfail == expected["failures"] == 0
    # Both ends are answers: rho reached rhoend, or the best point stood still near it.
    assert r.reason == expected["reason"] and r.reason in ("rhoend", "standstill")
    assert r.status == expected["status"] == 1 and r.success
    assert r.rho == expected["rho"]
    assert r.maxcv == expected["maxViolation"]
