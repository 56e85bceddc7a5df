function [value, err] = hsConstraint(isGradNeeded, j, x, problem)
% hsConstraint  Non-linear constraint j (from 1) of a hockSchittkowskiProblems element
% (given as opt): c_j(x) >= 0, or its gradient when isGradNeeded is 1. Each call counts in
% the global HS_COUNTS.constraint.
  global HS_COUNTS
  HS_COUNTS.constraint = HS_COUNTS.constraint + 1;
  if isGradNeeded
    value = problem.gradc(j, x);
  else
    value = problem.c(j, x);
  end
  err = 0;
end
