function [value, err] = hsObjective(x, problem)
% hsObjective  The objective of a hockSchittkowskiProblems element (given as opt), counted
% in the global HS_COUNTS: objective evaluations, and those at points outside the bounds or
% the linear constraints by more than 1e-9 (see hsLinearViolation).
  global HS_COUNTS
  HS_COUNTS.objective = HS_COUNTS.objective + 1;
  if hsLinearViolation(problem, x) > 1e-9
    HS_COUNTS.outside = HS_COUNTS.outside + 1;
  end
  value = problem.f(x);
  err = 0;
end
