"""Ctrl-C: an endless run in a child interpreter is sent SIGINT once it says it is under way; the run ends with KeyboardInterrupt
and the same interpreter solves the next problem. No timing is assumed: the signal follows
the marker, and the guard only keeps a hung child from hanging the tests.

The run is endless by its objective, not by its settings: rhoend 0 and no budget still end a
run once rho reaches the resolution of x (a 40-variable Rosenbrock function did, on a busy
machine, before the signal came). |x|^2 less the seconds since the start keeps every model
finding descent, so rho is never reduced."""

import os
import signal
import subprocess
import sys
import textwrap

import talmir

# Seconds a child may take to come back after the signal (or to reach the marker) before the
# test gives up on it.
GUARD = 120

CHILD = textwrap.dedent("""
    import sys
    import numpy as np
    import talmir

    import time

    calls = [0]
    start = time.monotonic()

    def endless(x):
        calls[0] += 1
        if calls[0] == 200:
            print("UNDER WAY", flush=True)
        return float(np.sum(x ** 2)) - (time.monotonic() - start)

    try:
        talmir.minimize(endless, -np.ones(30),
                        options={"rhoend": 0, "maxfev": np.inf, "scaling": "none"})
        print("ENDED", flush=True)
    except KeyboardInterrupt:
        print("INTERRUPTED after %d calls" % calls[0], flush=True)
    r = talmir.minimize(lambda x: (x[0] - 1) ** 2 + (x[1] - 2) ** 2, [0, 0])
    print("NEXT %.6f %.6f" % tuple(r.x), flush=True)
""")


def test_ctrl_c_ends_the_run_and_leaves_the_interpreter_usable():
    package = os.path.dirname(os.path.dirname(os.path.abspath(talmir.__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [package] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        line = child.stdout.readline()
        assert line.strip() == "UNDER WAY", line + child.stderr.read()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=GUARD)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 0, err
    assert "INTERRUPTED after" in out, out + err
    assert "NEXT 1.000000 2.000000" in out, out + err
