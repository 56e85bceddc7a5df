function [y, vo] = bestRecorded(problem, ystart, A, b, lb, ub)
% bestRecorded  Without a result from the core (a fatal error): the least value recorded at a
% feasible point. When no evaluation succeeded at one (the core found no feasible point), the
% least infeasible point measured: of the points where nonlcon was called (no call is made
% again) and fun evaluated, the one of least constraint violation, with its value of fun (NaN
% where fun was not evaluated); the start point with the value NaN when nothing was measured.
  y = ystart;
  vo = NaN;
  evaluated = runRecords('evaluated', problem.id);
  k = numel(ystart);
  [values, order] = sort(evaluated(:, end));
  for i = order(~isnan(values))'
    yi = evaluated(i, 1:k)';
    [~, feasible] = violationAt(problem, yi, toX(problem, yi), A, b, lb, ub);
    if feasible
      y = yi;
      vo = evaluated(i, end);
      return;
    end
  end
  count = runRecords('get', problem.id, 'constraintCount');
  if count == 0
    return;
  end
  measured = runRecords('get', problem.id, 'constraints');
  measured = measured(1:count, :);
  least = Inf;
  for i = find(measured(:, k + 1) == 1)'
    yi = measured(i, 1:k)';
    violation = violationAt(problem, yi, toX(problem, yi), A, b, lb, ub);
    if violation < least
      least = violation;
      y = yi;
    end
  end
  if ~isempty(evaluated)
    hit = find(all(bsxfun(@eq, evaluated(:, 1:k), y'), 2), 1, 'last');
    if ~isempty(hit)
      vo = evaluated(hit, end);
    end
  end
end
