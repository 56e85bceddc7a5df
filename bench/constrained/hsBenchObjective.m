function [value, err] = hsBenchObjective(x, problem)
% hsBenchObjective  hsObjective (counted in HS_COUNTS) for the benchmark, which also
% records in the global HS_BENCH the count of the first evaluation at a point within
% HS_BENCH.violationTolerance of feasible (bounds, linear and non-linear constraints,
% evaluated without counting) and within HS_BENCH.valueTolerance of f*, and the best such
% feasible point (HS_BENCH.bestValue, bestX); and raises an
% error once HS_BENCH.timeLimit seconds have passed since HS_BENCH.start (tic), so that no
% run of the benchmark goes on for ever.
  global HS_COUNTS HS_BENCH
  benchCheckTime();
  [value, err] = hsObjective(x(:), problem);
  if value < HS_BENCH.bestValue
    violation = max(hsLinearViolation(problem, x(:)), hsNonlinearViolation(problem, x(:)));
    if violation <= HS_BENCH.violationTolerance
      HS_BENCH.bestValue = value;
      HS_BENCH.bestX = x(:);
      if isnan(HS_BENCH.firstSolved) && value - problem.fOptimum <= HS_BENCH.valueTolerance
        HS_BENCH.firstSolved = HS_COUNTS.objective;
      end
    end
  end
end
