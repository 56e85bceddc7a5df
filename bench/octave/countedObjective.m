function f = countedObjective(x)
% countedObjective  The objective every solver of the benchmark calls: it evaluates the
% problem set up by startCounting and counts the call itself, because the solvers count
% differently. Evaluation k <= budget is recorded in the history (its value and the best
% value so far). Past the budget the problem is no longer evaluated: the call returns the
% value of the last counted evaluation and is only counted as a call past the budget (the
% solvers without an evaluation cap of their own then see a flat function and wind down).
% Points with a non-finite coordinate are counted and evaluated like any other point (their
% value is then NaN or Inf) and tallied in nonFinitePoints.
  global TALMIR_BENCH_STATE
  x = x(:);
  if TALMIR_BENCH_STATE.count >= TALMIR_BENCH_STATE.budget
    TALMIR_BENCH_STATE.callsPastBudget = TALMIR_BENCH_STATE.callsPastBudget + 1;
    f = TALMIR_BENCH_STATE.lastValue;
    return;
  end
  if ~all(isfinite(x))
    TALMIR_BENCH_STATE.nonFinitePoints = TALMIR_BENCH_STATE.nonFinitePoints + 1;
  end
  f = benchValue(TALMIR_BENCH_STATE.problem, x, TALMIR_BENCH_STATE.noisy);
  k = TALMIR_BENCH_STATE.count + 1;
  TALMIR_BENCH_STATE.count = k;
  TALMIR_BENCH_STATE.values(k) = f;
  % A NaN value never becomes the best value.
  if f < TALMIR_BENCH_STATE.best
    TALMIR_BENCH_STATE.best = f;
  end
  TALMIR_BENCH_STATE.bestSoFar(k) = TALMIR_BENCH_STATE.best;
  TALMIR_BENCH_STATE.lastValue = f;
end
