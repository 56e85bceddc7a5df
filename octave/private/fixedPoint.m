function [y, vo, lam, trace] = fixedPoint(problem, p)
% fixedPoint  The equalities fix x: one evaluation, no search.
  vo = p.f(zeros(0, 1));
  y = zeros(0, 1);
  lam = [];
  trace = [vo, double(~(isnumeric(vo) && isscalar(vo) && isfinite(vo)))];
  runRecords('set', problem.id, 'last', struct('iteration', 0, 'funccount', 1, 'fval', vo, ...
             'constrviolation', 0, 'stepsize', 0, 'reason', 'fixed'));
end
