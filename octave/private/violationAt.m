function [violation, tol] = violationAt(problem, y, xv, A, b, lb, ub)
% violationAt  max(0, lb - x, x - ub, A x - b, c(x)) at x = xv (the point y of the core) and
% the tolerance it is judged by, relative to the size of the data of the constraints.
  kFeasibilityTolerance = 1e-4;
  violation = max([0; lb - xv; xv - ub; A * xv - b]);
  scale = max([0; abs(lb(isfinite(lb))); abs(ub(isfinite(ub))); abs(b)]);
  if runRecords('get', problem.id, 'mc') > 0
    try
      c = constraintValues(problem, y, false);
      violation = max([violation; c]);
      scale = max([scale; abs(runRecords('get', problem.id, 'c0'))]);
    catch
      violation = Inf;
    end
  end
  % The solver's own tolerance grows with the number of constraints and the residuals it
  % has seen; 1e-4 relative leaves room for it while an infeasible problem stays far above.
  tol = kFeasibilityTolerance * (1 + scale);
end
