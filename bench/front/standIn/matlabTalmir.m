function [xo, vo, lambdao, trace, rounds] = matlabTalmir(rhostart, rhoend, niter, p)
% A stand-in for the MEX file, for frontCallCost only: it asks talmir's functions p.f, p.c
% and p.outputFcn about new points the way the optimizer does (f, then every constraint,
% then the output function), and measures what each point costs (processor time, which the
% other processes of a shared machine do not change). The stand-in's folder goes
% first on the path, so that talmir calls it instead of the MEX file.
  global FRONT_COST_POINTS FRONT_COST_MICROSECONDS
  n = numel(p.xstart);
  mc = 0;
  if isfield(p, 'nNLConstraints')
    mc = p.nNLConstraints;
  end
  points = FRONT_COST_POINTS;
  cost = zeros(1, points);
  values = struct('iteration', 0, 'funccount', 0, 'fval', 0, 'constrviolation', 0, ...
                  'stepsize', rhostart);
  for i = 1:points
    y = p.xstart + 1e-3 * i * ones(n, 1) ./ (1:n)';
    started = cputime();
    value = p.f(y);
    for J = 1:mc
      p.c(0, J, y);
    end
    values.iteration = i;
    values.funccount = i;
    p.outputFcn(y, values, 'iter');
    cost(i) = 1e6 * (cputime() - started);
  end
  FRONT_COST_MICROSECONDS = cost;
  values.reason = 'rhoend';
  values.stepsize = rhoend;
  p.outputFcn(y, values, 'done');
  xo = y;
  vo = value;
  lambdao = zeros(2 * n + mc, 1);
  trace = zeros(0, n + 2);
  rounds = zeros(0, 1);
end
