function [value, err] = hsBenchEquality(isGradNeeded, j, x, problem)
% hsBenchEquality  hsEquality (counted in HS_COUNTS) for the benchmark, under the time limit
% of hsBenchObjective.
  benchCheckTime();
  [value, err] = hsEquality(isGradNeeded, j, x(:), problem);
end
