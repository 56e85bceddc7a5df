function [value, err] = hsEquality(isGradNeeded, j, x, problem)
% hsEquality  Equality j (from 1) of an hsEqualityProblems element (given as opt): h_j(x),
% to be held at 0. Each call counts in the global HS_COUNTS.constraint.
  global HS_COUNTS
  HS_COUNTS.constraint = HS_COUNTS.constraint + 1;
  value = problem.ceq(j, x);
  err = 0;
end
