function frontCallCost(budgets, n)
% frontCallCost  The front's own cost per point: talmir and matlabTalmir solve the same
% problem (a quartic in n variables, default 10, with one non-linear constraint, active at the
% solution),
% each for exactly the given number of evaluations of f; the difference of their times,
% divided by the calls of nonlcon, is what talmir adds per point (its records, the
% constraint cache, the checkpoint and output-function plumbing). Prints one line per budget.
%   octave-cli --eval "addpath('build'); addpath('bench/front'); frontCallCost([40 120 1000], 10)"
  if nargin < 1
    budgets = [40, 120, 400];
  end
  if nargin < 2
    n = 10;
  end
  f = @(x) sum((x - 2) .^ 4) + sum(x);
  nonlcon = @(x) deal(sum(x .^ 2) - 4, []);
  kRepeats = 5;
  for budget = budgets
    opts = struct('Display', 'off', 'MaxFunctionEvaluations', budget, 'StepTolerance', 0);
    front = Inf;
    for r = 1:kRepeats
      started = tic;
      [~, ~, ~, output] = talmir(f, zeros(n, 1), [], [], [], [], [], [], nonlcon, opts);
      front = min(front, toc(started));
    end
    p = struct('xstart', zeros(n, 1), 'f', f, 'nNLConstraints', 1, ...
               'c', @(isGradNeeded, J, x) 4 - sum(x .^ 2), 'maxFunEvals', budget, ...
               'display', 'off', 'outputFcn', @(x, v, s) false);
    core = Inf;
    for r = 1:kRepeats
      started = tic;
      xo = matlabTalmir(0.1, 0, 0, p);
      core = min(core, toc(started));
    end
    printf('budget %4d: %d calls of f, %d of nonlcon; talmir %.3f s, matlabTalmir %.3f s: %.0f us per point\n', ...
           budget, output.funcCount, output.nonlconCount, front, core, ...
           1e6 * (front - core) / output.nonlconCount);
  end
end
