function [value, err] = hsBenchConstraint(isGradNeeded, j, x, problem)
% hsBenchConstraint  hsConstraint (counted in HS_COUNTS) for the benchmark, under the time
% limit of hsBenchObjective.
  benchCheckTime();
  [value, err] = hsConstraint(isGradNeeded, j, x(:), problem);
end
