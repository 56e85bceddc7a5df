function [y, vo] = bestRecorded(problem, ystart, A, b, lb, ub)
% bestRecorded  Without a result from the core (a fatal error): the least value recorded at a
% feasible point; the start point with the value NaN when no evaluation succeeded at one.
  y = ystart;
  vo = NaN;
  evaluated = runRecords('evaluated', problem.id);
  k = size(evaluated, 2) - 1;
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
end
