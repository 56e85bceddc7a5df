% costPerEvaluation(outFile, dims, growthDims, growthCalls)  The optimizer's own CPU time per
% evaluation, outside the objective, through the MEX file, beside NLopt's BOBYQA and NEWUOA in
% the same process (docs/benchmarks.md, "The optimizer's own cost").
%
% Problem: the chained Rosenbrock function
%   f(x) = sum_{i<n} 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2,  x0 = (-1.2, 1, -1.2, 1, ...),
% budget 100 (n+1) evaluations (p.maxFunEvals for matlabTalmir, maxeval for NLopt), rhostart
% 0.1 (NLopt's initial step 0.1), rhoend 1e-12 (xtol_abs 1e-12).
%
% How it counts: the objective reads the process CPU clock (cputime) when it is entered and
% when it returns; the time between one return and the next entry is the solver's own. It is
% summed over the first N = (n+1)(n+2)/2 calls (the calls a full quadratic design makes
% before its first step: "first") and over the calls after them ("after"), each divided by
% its number of calls. matlabTalmir runs twice: without rescaling (p.scalingFactor = []) and
% with its automatic rescaling (no p.scalingFactor).
%
% Every run stops after capSeconds of CPU (an output function for matlabTalmir, maxtime for
% NLopt), so that the whole table takes minutes: "calls in all" then says where it stopped.
%
% Table 2 (one line per n of dims and solver): n, calls in the first group, ms per call in
% each group, calls in all, final value. Table 1 (growth, growthDims, made first): matlabTalmir without
% rescaling limited to growthCalls evaluations at each n, CPU per call in all and the peak
% resident memory of the process (VmHWM), with the model's memory bound of the full design
% (8 (N n + N^2) bytes).
%
% Usage, from the repository root after make mex:
%   octave-cli --eval "addpath('build'); addpath('bench/modelCost'); costPerEvaluation('')"
% (make bench-cost writes the tables to build/bench/cost.md).
function costPerEvaluation(outFile, dims, growthDims, growthCalls, capSeconds)
  global costCap
  if nargin < 5
    capSeconds = 40;
  end
  costCap = capSeconds;
  if nargin < 2 || isempty(dims)
    dims = [10 20 40 80 100];
  end
  if nargin < 3
    growthDims = [10 20 40 80 100 140 200];
  end
  if nargin < 4
    growthCalls = 600;
  end
  warmUp.xstart = [-1.2; 1];
  warmUp.f = @(x) sum(x .^ 2);
  warmUp.scalingFactor = [];
  warmUp.display = 'off';
  [xo, vo] = matlabTalmir(0.1, 1e-12, 10, warmUp);  %#ok<ASGLU> (loads the MEX file)
  % The growth first, n increasing: the peak of the process is then that of the largest n so far.
  lines = {};
  lines{end + 1} = sprintf(['| n | N | calls | TALMIR (no rescaling): ms per call | peak MiB of ' ...
                            'the process | bound of the full model, MiB |']);
  lines{end + 1} = '|---|---|---|---|---|---|';
  for n = growthDims
    r = runOne('TALMIR (no rescaling)', n, growthCalls);
    N = (n + 1) * (n + 2) / 2;
    lines{end + 1} = sprintf('| %d | %d | %d | %.3g | %.0f | %.1f |', n, N, r.calls, ...
                             r.allMs, peakResidentMiB(), 8 * (N * n + N ^ 2) / 2 ^ 20);
    printf('%s\n', lines{end});
    fflush(stdout);
  end
  lines{end + 1} = '';
  haveNlopt = exist('nlopt_optimize') > 0;
  lines{end + 1} = '| n | calls | solver | first: ms per call | after: ms per call | calls in all | f |';
  lines{end + 1} = '|---|---|---|---|---|---|---|';
  solvers = {'TALMIR (no rescaling)', 'TALMIR (automatic rescaling)', 'BOBYQA', 'NEWUOA'};
  for n = dims
    for s = 1:numel(solvers)
      if s > 2 && ~haveNlopt
        continue;
      end
      r = runOne(solvers{s}, n, 100 * (n + 1));
      lines{end + 1} = sprintf('| %d | %d | %s | %.3g | %s | %d | %.4g |', n, r.first, ...
                               solvers{s}, r.firstMs, afterText(r), r.calls, r.f);
      printf('%s\n', lines{end});
      fflush(stdout);
    end
  end
  if ~isempty(outFile)
    fid = fopen(outFile, 'w');
    fprintf(fid, '%s\n', lines{:});
    fclose(fid);
  end
end

function r = runOne(solver, n, budget)
  global costClock costCap
  x0 = repmat([-1.2; 1], ceil(n / 2), 1);
  x0 = x0(1:n);
  costClock = struct('gaps', zeros(1, budget + 10), 'calls', 0, 'last', 0, 'best', Inf);
  costClock.last = cputime;
  costClock.started = costClock.last;
  switch solver
    case {'TALMIR (no rescaling)', 'TALMIR (automatic rescaling)'}
      p.xstart = x0;
      p.f = @timedRosenbrock;
      p.maxFunEvals = budget;
      p.outputFcn = @stopAtCap;
      if strcmp(solver, 'TALMIR (no rescaling)')
        p.scalingFactor = [];
      end
      p.display = 'off';
      % With no output requested the MEX file prints its usage text.
      [xo, vo] = matlabTalmir(0.1, 1e-12, 10 * budget, p);  %#ok<ASGLU>
    otherwise
      opt = struct();
      opt.algorithm = feval(['NLOPT_LN_' solver]);
      opt.min_objective = @(x) timedRosenbrock(x(:));
      opt.initial_step = 0.1 * ones(1, n);
      opt.xtol_abs = 1e-12 * ones(1, n);
      opt.maxeval = budget;
      opt.verbose = 0;
      opt.maxtime = costCap;
      [xNlopt, fNlopt, retcode] = nlopt_optimize(opt, x0');  %#ok<ASGLU>
  end
  c = costClock;
  gaps = c.gaps(1:c.calls);
  N = (n + 1) * (n + 2) / 2;
  first = min(N, c.calls);
  r.first = first;
  r.calls = c.calls;
  r.firstMs = 1e3 * sum(gaps(1:first)) / max(first, 1);
  r.afterMs = 1e3 * sum(gaps(first + 1:end)) / max(c.calls - first, 1);
  r.allMs = 1e3 * sum(gaps) / max(c.calls, 1);
  r.f = c.best;
end

% '-' when the run stopped within its first calls.
function text = afterText(r)
  if r.calls > r.first
    text = sprintf('%.3g', r.afterMs);
  else
    text = '-';
  end
end

function stop = stopAtCap(x, optimValues, state)  %#ok<INUSD>
  global costClock costCap
  stop = cputime - costClock.started > costCap;
end

function v = timedRosenbrock(x)
  global costClock
  entered = cputime;
  costClock.calls = costClock.calls + 1;
  costClock.gaps(costClock.calls) = entered - costClock.last;
  v = sum(100 * (x(2:end) - x(1:end - 1) .^ 2) .^ 2 + (1 - x(1:end - 1)) .^ 2);
  costClock.best = min(costClock.best, v);
  costClock.last = cputime;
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
