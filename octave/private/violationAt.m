function [violation, feasible] = violationAt(problem, y, xv, A, b, lb, ub)
% violationAt  max(0, lb - x, x - ub, A x - b, c(x), |ceq(x)|) at x = xv (the point y of the
% core), and whether x satisfies every constraint within the tolerance of the answer, relative
% to each constraint's own data:
%   bounds                1e-10 (1 + |bound|) (exact without Aeq; with it, rounding of the
%                         elimination),
%   A x <= b              1e-8 (1 + |b_i| + sum_j |A_ij x_j|) (the core keeps every point
%                         within rounding of the rows),
%   c(x) <= 0, ceq(x) = 0 1e-6 (1 + |c_j(x0)|) (the models' steps end on them to rounding;
%                         the core accepts a point within its own feasibility tolerance).
  kBoundTolerance = 1e-10;
  kLinearTolerance = 1e-8;
  kNonlinearTolerance = 1e-6;
  lowerGap = lb - xv;
  upperGap = xv - ub;
  rowGap = A * xv - b;
  violation = max([0; lowerGap; upperGap; rowGap]);
  feasible = all(lowerGap <= kBoundTolerance * (1 + abs(lb))) && ...
             all(upperGap <= kBoundTolerance * (1 + abs(ub))) && ...
             all(rowGap <= kLinearTolerance * (1 + abs(b) + abs(A) * abs(xv)));
  if runRecords('get', problem.id, 'mc') > 0
    try
      c = constraintValues(problem, y, false);
      mIneq = runRecords('get', problem.id, 'mIneq');
      gap = [c(1:mIneq); abs(c(mIneq + 1:end))];
      violation = max([violation; gap]);
      scale = 1 + abs(runRecords('get', problem.id, 'c0'));
      feasible = feasible && all(gap <= kNonlinearTolerance * scale);
    catch
      violation = Inf;
      feasible = false;
    end
  end
end
