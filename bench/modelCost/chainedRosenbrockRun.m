% chainedRosenbrockRun(n, passes)  One run of matlabTalmir on the chained Rosenbrock function,
% for timing the optimizer's own work from outside the process (docs/benchmarks.md, "The
% build users get").
%
%   f(x) = sum_{i<n} 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2,  x0 = (-1.2, 1, -1.2, 1, ...),
%   rhostart 0.1, rhoend 1e-12 (never reached within the passes timed), no rescaling.
%
% passes = 0: niter = 1, the first model alone ((n+1)(n+2)/2 evaluations and the construction
% of its Lagrange basis); passes = K > 0: niter = 1 + K, the first model and then at most K
% passes of the main loop; passes < 0: no call at all (Octave's start, to subtract). Prints
% the evaluations of the run (rows of the trace). The time of a command is that of the whole
% process: the first model costs T(0) - T(-1), the upkeep per evaluation
% (T(K) - T(0)) / (E(K) - E(0)), which includes the call of the objective in Octave (a few
% microseconds for this vectorised function).
%
% Usage: octave-cli --eval "addpath('build'); addpath('bench/modelCost'); chainedRosenbrockRun(40, 0)"
function chainedRosenbrockRun(n, passes)
  if passes < 0
    printf('evaluations 0\n');
    return;
  end
  x0 = repmat([-1.2; 1], ceil(n / 2), 1);
  p.xstart = x0(1:n);
  p.f = @(x) sum(100 * (x(2:end) - x(1:end - 1).^2).^2 + (1 - x(1:end - 1)).^2);
  p.scalingFactor = [];
  % The run's progress messages are captured and dropped (evalc assigns in this function).
  evaluations = 0;
  evalc('evaluations = runOnce(p, passes);');
  printf('evaluations %d\n', evaluations);
end

function evaluations = runOnce(p, passes)
  [xo, vo, lambdao, trace] = matlabTalmir(0.1, 1e-12, 1 + passes, p);
  evaluations = size(trace, 1);
end
