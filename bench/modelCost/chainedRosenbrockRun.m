% chainedRosenbrockRun(n, passes, windowOnly)  The optimizer's own work through the MEX file: the first
% model and the upkeep per evaluation of matlabTalmir on the chained Rosenbrock function
% (docs/benchmarks.md, "The build users get").
%
%   f(x) = sum_{i<n} 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2,  x0 = (-1.2, 1, -1.2, 1, ...),
%   rhostart 0.1, rhoend 1e-12, no rescaling.
%
% Three runs one after the other in this process, after a call at n = 2 that loads the MEX
% file:
% 1. niter = 1, the first model alone ((n+1)(n+2)/2 evaluations and the construction of its
%    Lagrange basis), timed as a whole;
% 2. niter = 1 + passes, the same first model and at most that many passes of the main loop;
%    the upkeep per evaluation by difference is (time 2 - time 1) / (evaluations 2 -
%    evaluations 1), exact when the first model takes the same time twice (small n);
% 3. run 2 again with an output function that reads the clock and the count of calls of p.f
%    when the first model is built ('init') and at the end ('done'); the upkeep per
%    evaluation in that window is the time in between, less the output function's own calls
%    (their cost per call, measured apart in Octave, is printed), over the calls in between:
%    it does not depend on the first model's time (large n), but keeps what the gateway
%    spends on each call of the output function (tens of microseconds: it dominates at
%    n <= 10, where a pass costs less).
% Either upkeep holds the model's update, the steps, the validity tests and the call of the
% objective in Octave (a few microseconds for this vectorised function). passes = 0 makes the
% first run only; windowOnly = true leaves run 2 out (at large n, where it costs minutes and
% its difference says little). Prints one line: n, the evaluations of runs 1 and 2, the first model's time
% (run 1, and run 3 up to 'init'), the two upkeeps, the output function's cost per call, and
% the peak resident memory of the process (VmHWM, Linux only) before the runs, after the
% first model and at the end.
%
% Usage, from the repository root after make mex:
%   octave-cli --eval "addpath('build'); addpath('bench/modelCost'); chainedRosenbrockRun(40, 300)"
function chainedRosenbrockRun(n, passes, windowOnly)
  if nargin < 3
    windowOnly = false;
  end
  warmUp.xstart = [-1.2; 1];
  warmUp.f = @(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;
  warmUp.scalingFactor = [];
  warmUp.display = 'off';
  matlabTalmir(0.1, 1e-12, 1, warmUp);
  peakStart = peakResidentMiB();

  x0 = repmat([-1.2; 1], ceil(n / 2), 1);
  p.xstart = x0(1:n);
  p.f = @(x) sum(100 * (x(2:end) - x(1:end - 1).^2).^2 + (1 - x(1:end - 1)).^2);
  p.scalingFactor = [];
  p.display = 'off';
  [firstSeconds, firstEvaluations] = timedRun(p, 1);
  peakFirst = peakResidentMiB();
  global chainedRosenbrockClock
  chainedRosenbrockClock = struct('start', tic, 'init', NaN, 'done', NaN, 'initCount', NaN, ...
                                  'doneCount', NaN, 'calls', 0);
  secondFirstSeconds = NaN;
  upkeepMs = NaN;
  differenceMs = NaN;
  outputMs = NaN;
  runEvaluations = NaN;
  if passes > 0
    if ~windowOnly
      [runSeconds, runEvaluations] = timedRun(p, 1 + passes);
      differenceMs = 1e3 * (runSeconds - firstSeconds) / (runEvaluations - firstEvaluations);
    end
    p.outputFcn = @clockAtStages;
    chainedRosenbrockClock.start = tic;
    [~, runEvaluations] = timedRun(p, 1 + passes);
    c = chainedRosenbrockClock;
    secondFirstSeconds = c.init;
    outputMs = outputFunctionCostMs();
    % The output function's own calls after 'init' are taken off.
    upkeepMs = (1e3 * (c.done - c.init) - (c.calls - 1) * outputMs) / (c.doneCount - c.initCount);
  end
  peakRun = peakResidentMiB();
  printf(['n %d evaluations %d %d first_model_s %.4f %.4f upkeep_ms_per_evaluation ' ...
          'difference %.4f window %.4f output_function_ms_per_call %.4f ' ...
          'peak_MiB start %.1f first %.1f run %.1f\n'], n, firstEvaluations, runEvaluations, ...
         firstSeconds, secondFirstSeconds, differenceMs, upkeepMs, outputMs, peakStart, ...
         peakFirst, peakRun);
end

function stop = clockAtStages(x, optimValues, state)
  global chainedRosenbrockClock
  stop = false;
  chainedRosenbrockClock.calls = chainedRosenbrockClock.calls + 1;
  if strcmp(state, 'init')
    chainedRosenbrockClock.init = toc(chainedRosenbrockClock.start);
    chainedRosenbrockClock.initCount = optimValues.funccount;
  elseif strcmp(state, 'done')
    chainedRosenbrockClock.done = toc(chainedRosenbrockClock.start);
    chainedRosenbrockClock.doneCount = optimValues.funccount;
  end
end

% What one call of the output function costs in Octave, with arguments of the same form.
function ms = outputFunctionCostMs()
  global chainedRosenbrockClock
  saved = chainedRosenbrockClock;
  values = struct('iteration', 1, 'funccount', 1, 'fval', 1, 'constrviolation', 0, ...
                  'stepsize', 0.1);
  x = zeros(2, 1);
  f = @clockAtStages;
  calls = 2000;
  start = tic;
  for k = 1:calls
    f(x, values, 'iter');
  end
  ms = 1e3 * toc(start) / calls;
  chainedRosenbrockClock = saved;
end

function [seconds, evaluations] = timedRun(p, niter)
  start = tic;
  [xo, vo, lambdao, trace] = matlabTalmir(0.1, 1e-12, niter, p);
  seconds = toc(start);
  evaluations = size(trace, 1);
end

% The peak resident set of this process so far, in MiB (NaN where /proc is not there).
function mib = peakResidentMiB()
  mib = NaN;
  fid = fopen('/proc/self/status', 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  token = regexp(text, 'VmHWM:\s*(\d+)\s*kB', 'tokens', 'once');
  if ~isempty(token)
    mib = str2double(token{1}) / 1024;
  end
end
