function f = countedObjective(x)
% countedObjective  The objective every solver of the benchmark calls: it evaluates the
% problem set up by startCounting and counts the call itself, because the solvers count
% differently. Evaluation k <= budget is recorded in the history (its value and the best
% value so far). Past the budget the problem is no longer evaluated: the call returns the
% best value counted so far and is only counted as a call past the budget. matlabTalmir has
% no evaluation cap of its own; on this flat function at the level of its best value no
% trial point improves, its radius shrinks and the run ends (within about 100 to 200 calls
% on the benchmark). Two other answers were tried and rejected: the last value counted
% (often worse than the best: a trial step that promised no decrease then looks like a
% success and the run cycles at its final radius for thousands of calls), and an error
% (a failed evaluation to matlabTalmir: after about 20 in a row it ends through its fatal
% exit with empty results, which hides how the run ended).
% Points with a non-finite coordinate are counted and evaluated like any other point (their
% value is then NaN or Inf) and tallied in nonFinitePoints.
  global TALMIR_BENCH_STATE
  x = x(:);
  if TALMIR_BENCH_STATE.count >= TALMIR_BENCH_STATE.budget
    TALMIR_BENCH_STATE.callsPastBudget = TALMIR_BENCH_STATE.callsPastBudget + 1;
    f = TALMIR_BENCH_STATE.best;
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
end
