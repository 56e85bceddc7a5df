function value = largeBenchValue(x)
% largeBenchValue  The objective of largeProblemsBench, counted: the global LARGE_BENCH holds
% the function, f*, the count, the count at which f first came within the tolerance of f*,
% the best value, and the time limit (after which every call raises an error, checked every
% 50 calls: toc costs about as much as a call).
  global LARGE_BENCH
  LARGE_BENCH.count = LARGE_BENCH.count + 1;
  if ~LARGE_BENCH.expired && mod(LARGE_BENCH.count, 50) == 0
    LARGE_BENCH.expired = toc(LARGE_BENCH.start) > LARGE_BENCH.timeLimit;
  end
  if LARGE_BENCH.expired
    error('largeBench:timeLimit', 'time limit of %g s reached', LARGE_BENCH.timeLimit);
  end
  value = LARGE_BENCH.f(x(:));
  if value < LARGE_BENCH.best
    LARGE_BENCH.best = value;
    if isnan(LARGE_BENCH.solvedAt) && value - LARGE_BENCH.fOptimum <= LARGE_BENCH.tolerance
      LARGE_BENCH.solvedAt = LARGE_BENCH.count;
    end
  end
end
