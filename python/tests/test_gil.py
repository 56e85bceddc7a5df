"""The GIL is released while the core works: another Python thread runs while the main
thread is inside the core between two calls of fun.

The other thread looks at the main thread's current frame (sys._current_frames). While the
main thread runs Python (fun, the package's wrappers, the callback) that frame is theirs;
only while the core works with the GIL released can the other thread run and see the main
thread stopped in _run_core, the frame that called the core. The run is made endless and the
callback ends it once that has been seen, so no timing is assumed; the guard (a number of
iterations far beyond what the observation needs) only keeps a broken build from running on.
"""

import sys
import threading

import numpy as np

import talmir
from talmir import _minimize

GUARD_ITERATIONS = 200000


def test_another_thread_runs_while_the_core_works():
    main = threading.get_ident()
    core_frame = _minimize._run_core.__code__
    started = threading.Event()
    seen = threading.Event()
    done = threading.Event()

    def watch():
        started.wait()
        while not done.is_set() and not seen.is_set():
            frame = sys._current_frames().get(main)
            if frame is not None and frame.f_code is core_frame:
                seen.set()

    def f(x):
        started.set()
        return float(np.sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))

    # Whether the run was stopped because the core was seen working (not by the guard).
    stopped_on_sight = []

    def callback(intermediate_result):
        if seen.is_set():
            stopped_on_sight.append(intermediate_result.nit)
            return True
        return intermediate_result.nit >= GUARD_ITERATIONS

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        r = talmir.minimize(f, -np.ones(10), options={"rhoend": 0, "maxfev": np.inf},
                            callback=callback)
    finally:
        done.set()
        watcher.join()
    assert stopped_on_sight, ("the main thread was never seen inside the core (%d iterations, "
                              "%s)" % (r.nit, r.message))
    assert r.status == -1


def test_runs_of_two_threads_wait_for_each_other_and_give_their_own_answers():
    # The method keeps process-wide state: the second run waits (without the GIL) until the
    # first has ended; each gives the answer it gives alone.
    def problem(center):
        return lambda x: float(np.sum((x - center) ** 2))

    alone = [talmir.minimize(problem(c), [0, 0, 0]) for c in (1.0, -2.0)]
    results = [None, None]

    def run(k, center):
        results[k] = talmir.minimize(problem(center), [0, 0, 0])

    threads = [threading.Thread(target=run, args=(k, c)) for k, c in enumerate((1.0, -2.0))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(2):
        assert np.array_equal(results[k].trace, alone[k].trace)
