function [value, err] = hsObjective(x, problem)
% hsObjective  The objective of a hockSchittkowskiProblems element (given as opt), counted
% in the global HS_COUNTS: objective evaluations, those at points outside the bounds or the
% linear constraints by more than 1e-9 (see hsLinearViolation), and of those the ones outside
% the bounds (outsideBounds) and the ones inside the bounds but outside the linear
% constraints (outsideLinear).
  global HS_COUNTS
  HS_COUNTS.objective = HS_COUNTS.objective + 1;
  if hsLinearViolation(problem, x) > 1e-9
    HS_COUNTS.outside = HS_COUNTS.outside + 1;
    p = problem.p;
    if isfield(p, 'bl') && max([0; p.bl(:) - x(:); x(:) - p.bu(:)]) > 1e-9
      HS_COUNTS.outsideBounds = HS_COUNTS.outsideBounds + 1;
    else
      HS_COUNTS.outsideLinear = HS_COUNTS.outsideLinear + 1;
    end
  end
  value = problem.f(x);
  err = 0;
end
