function results = expensiveBench(outDir)
% expensiveBench  Wall time and evaluations of an expensive objective through talmir's
% options for them. Not a test: it measures and reports (make bench-expensive).
%
% The objective sleepyQuartic sleeps 0.2 s per point; n = 5, so the first model has
% (5+1)(5+2)/2 = 21 points: the start point, then a batch of the 5 points along the axes,
% then a batch of the 15 others (their places depend on the first values). Compared:
%   1. one point after the other against UseParallel = 4 (parcellfun, 4 worker processes):
%      wall time of the first model (until the output function's 'init') and of the run,
%      and whether the two traces are identical, line for line;
%   2. a finished run (StepTolerance 1e-3) resumed with its own trace and StepTolerance 1e-6
%      against a fresh run with 1e-6: evaluations made (counted in the objective's process
%      through output.funcCount, no sleep);
%   3. a run killed from outside half way (an octave-cli child process, SIGKILL) and resumed
%      from its CheckpointFile against the uninterrupted run: same x, same trace;
%   4. a batch in which one point fails (an error of the objective beyond x(1) = 0.9): the
%      traces of the parallel and the sequential run, and the flags of the batch;
%   5. rounds of 8 points on 8 worker processes (UseParallel = 8, BatchSize 8 by default)
%      against one point after the other: wall time, evaluations, rounds, the answers.
% Parts 1 and 4 compare the engines on the same run: BatchSize 1 there.
% Times are wall-clock (tic/toc) on this machine; evaluations are counted by talmir's
% output.funcCount (calls of fun) and by the lines of the traces.
  if nargin < 1
    outDir = fullfile(pwd, 'bench-expensive');
  end
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  kWorkers = 4;
  kSleep = 0.2;
  kCoarse = 1e-3;
  kFine = 1e-6;
  lines = {};
  say = @(varargin) fprintf('%s\n', sprintf(varargin{:}));

  haveParallel = exist('parcellfun', 'file') == 2;
  if ~haveParallel
    try
      pkg('load', 'parallel');
      haveParallel = exist('parcellfun', 'file') == 2;
    catch
    end
  end

  % 1. Sequential against parallel.
  slow = @(x) sleepyQuartic(x, kSleep);
  [seq.x, seq.output, seq.initTime, seq.time] = timedRun(slow, options(kCoarse));
  lines{end + 1} = sprintf('| one point after the other | %.2f s | %.2f s | %d |', ...
                           seq.initTime, seq.time, seq.output.funcCount);
  if haveParallel
    [par.x, par.output, par.initTime, par.time] = ...
        timedRun(slow, options(kCoarse, 'UseParallel', kWorkers, 'BatchSize', 1));
    identical = isequal(par.output.trace, seq.output.trace) && isequal(par.x, seq.x);
    lines{end + 1} = sprintf('| UseParallel = %d (parcellfun) | %.2f s | %.2f s | %d |', ...
                             kWorkers, par.initTime, par.time, par.output.funcCount);
  else
    identical = NaN;
    lines{end + 1} = '| UseParallel | skipped: the Octave package parallel is not installed | | |';
  end
  results.sequential = seq;
  results.tracesIdentical = identical;

  % 2. Resuming a finished run with a smaller StepTolerance.
  fast = @(x) sleepyQuartic(x, 0);
  [~, ~, ~, coarse] = quietRun(fast, options(kCoarse));
  [xFresh, ~, ~, fresh] = quietRun(fast, options(kFine));
  [xResumed, ~, ~, resumed] = quietRun(fast, options(kFine, 'InitialTrace', coarse.trace));
  results.resume = struct('coarse', coarse.funcCount, 'fresh', fresh.funcCount, ...
                          'resumed', resumed.funcCount, 'sameX', isequal(xFresh, xResumed));

  % 3. A run killed half way, resumed from its checkpoint.
  file = fullfile(outDir, 'killed-run.mat');
  if exist(file, 'file')
    delete(file);
  end
  half = round(seq.output.funcCount / 2);
  [killedAt, killSeconds] = killHalfWay(file, kCoarse, half);
  [xAfter, ~, ~, after] = quietRun(fast, options(kCoarse, 'InitialTrace', file));
  results.killed = struct('linesAtKill', killedAt, 'secondsToKill', killSeconds, ...
                          'evaluationsAfter', after.funcCount, ...
                          'sameX', isequal(xAfter, seq.x), ...
                          'sameTrace', isequal(after.trace, seq.output.trace));

  % 4. A batch with a failing point.
  failing = @(x) sleepyQuartic(x, kSleep, 0.9);
  [failSeq.x, failSeq.output, failSeq.initTime, failSeq.time] = timedRun(failing, options(kCoarse));
  batchFlags = failSeq.output.trace(7:21, end)';
  if haveParallel
    [failPar.x, failPar.output, failPar.initTime, failPar.time] = ...
        timedRun(failing, options(kCoarse, 'UseParallel', kWorkers, 'BatchSize', 1));
    failIdentical = isequaln(failPar.output.trace, failSeq.output.trace);
  else
    failPar = struct('initTime', NaN, 'time', NaN);
    failIdentical = NaN;
  end
  results.failures = struct('batchFlags', batchFlags, 'identical', failIdentical, ...
                            'sequentialInit', failSeq.initTime, 'parallelInit', failPar.initTime);

  % 5. Rounds of 8 points on 8 workers against one point after the other.
  kRoundWorkers = 8;
  roundsLine = 'Rounds of 8 points: skipped, the Octave package parallel is not installed.';
  if haveParallel
    [eight.x, eight.output, eight.initTime, eight.time] = ...
        timedRun(slow, options(kCoarse, 'UseParallel', kRoundWorkers));
    eightRounds = eight.output.rounds;
    results.rounds = struct('seconds', eight.time, 'evaluations', eight.output.funcCount, ...
                            'rounds', eightRounds, 'speedUp', seq.time / eight.time, ...
                            'xDifference', norm(eight.x - seq.x, inf));
    roundsLine = sprintf(['Rounds of %d points on %d workers (UseParallel = %d): %.2f s, %d ', ...
                          'evaluations in %d rounds, against %.2f s and %d evaluations one ', ...
                          'point after the other: %.1f times faster; the answers differ by ', ...
                          '%.1e (max norm; StepTolerance %g), f = %.2e and %.2e.'], ...
                         kRoundWorkers, kRoundWorkers, kRoundWorkers, eight.time, ...
                         eight.output.funcCount, eightRounds, seq.time, seq.output.funcCount, ...
                         seq.time / eight.time, norm(eight.x - seq.x, inf), kCoarse, ...
                         sleepyQuartic(eight.x, 0), sleepyQuartic(seq.x, 0));
  end

  save('-mat', fullfile(outDir, 'results.mat'), 'results');
  report = {
    '# Expensive objective: batches, parallel evaluation, resume'
    ''
    sprintf(['sleepyQuartic (%.1f s per point), n = 5, x0 = 0, InitialStep 0.5, ', ...
             'StepTolerance %g; %s.'], kSleep, kCoarse, ['Octave ' version()])
    ''
    '| evaluation | first model (21 points) | whole run | evaluations |'
    '|---|---|---|---|'
  };
  report = [report; lines(:)];
  report = [report; {
    ''
    sprintf('Traces of the two runs identical line for line: %s.', yesNo(identical))
    ''
    sprintf(['Resume: a finished run with StepTolerance %g (%d evaluations) resumed with ', ...
             'its trace and StepTolerance %g makes %d new evaluations; a fresh run with %g ', ...
             'makes %d (%d saved); same x: %s.'], kCoarse, coarse.funcCount, kFine, ...
            resumed.funcCount, kFine, fresh.funcCount, fresh.funcCount - resumed.funcCount, ...
            yesNo(results.resume.sameX))
    ''
    sprintf(['Killed run: the child octave-cli was killed (SIGKILL) after %.1f s with %d ', ...
             'lines in its checkpoint (of %d); the resumed run made %d evaluations; ', ...
             'same x as the uninterrupted run: %s; same trace: %s.'], killSeconds, killedAt, ...
            seq.output.funcCount, after.funcCount, yesNo(results.killed.sameX), ...
            yesNo(results.killed.sameTrace))
    ''
    sprintf(['Failing point: beyond x(1) = 0.9 the objective raises an error; flags of the ', ...
             'batch of 15 second-order sites: %s; first model %.2f s one after the other, ', ...
             '%.2f s in parallel; whole run (%d evaluations, %d failed) %.2f s and %.2f s; ', ...
             'traces identical: %s.'], mat2str(batchFlags), failSeq.initTime, ...
            failPar.initTime, rows(failSeq.output.trace), sum(failSeq.output.trace(:, end) ~= 0), ...
            failSeq.time, failPar.time, yesNo(failIdentical))
    ''
    roundsLine
  }];
  text = strjoin(report', "\n");
  fprintf('%s\n', text);
  fid = fopen(fullfile(outDir, 'expensive.md'), 'w');
  fprintf(fid, '%s\n', text);
  fclose(fid);
end

function opts = options(stepTolerance, varargin)
  opts = struct('Display', 'off', 'InitialStep', 0.5, 'StepTolerance', stepTolerance, ...
                varargin{:});
end

function [x, output, initTime, time] = timedRun(fun, opts)
  % initTime: when the output function is called with 'init' (the first model is built).
  global TALMIR_BENCH_START TALMIR_BENCH_INIT
  TALMIR_BENCH_START = tic();
  TALMIR_BENCH_INIT = NaN;
  opts.OutputFcn = @atInit;
  [x, ~, ~, output] = talmir(fun, zeros(5, 1), [], [], [], [], [], [], [], opts);
  time = toc(TALMIR_BENCH_START);
  initTime = TALMIR_BENCH_INIT;
end

function stop = atInit(~, ~, state)
  global TALMIR_BENCH_START TALMIR_BENCH_INIT
  if strcmp(state, 'init')
    TALMIR_BENCH_INIT = toc(TALMIR_BENCH_START);
  end
  stop = false;
end

function [x, fval, exitflag, output] = quietRun(fun, opts)
  [x, fval, exitflag, output] = talmir(fun, zeros(5, 1), [], [], [], [], [], [], [], opts);
end

function [lines, seconds] = killHalfWay(file, stepTolerance, half)
  % Starts checkpointedRun in a child octave-cli, waits until its checkpoint holds half the
  % evaluations of the whole run, and kills it with SIGKILL.
  here = fileparts(mfilename('fullpath'));
  script = sprintf(['addpath(''%s''); addpath(''%s''); checkpointedRun(''%s'', %g);'], ...
                   fileparts(which('matlabTalmir')), here, file, stepTolerance);
  [in, out, pid] = popen2('octave-cli', {'--no-gui', '--no-history', '--norc', '--eval', script});
  fclose(in);
  start = tic();
  lines = 0;
  while lines < half && toc(start) < 600
    pause(0.05);
    if exist(file, 'file')
      try
        saved = load(file);
        lines = rows(saved.trace);
      catch
        % Never seen: the file is renamed into place complete.
        error('expensiveBench: the checkpoint could not be read while the run was going');
      end
    end
  end
  kill(pid, 9);
  waitpid(pid);
  fclose(out);
  seconds = toc(start);
  saved = load(file);
  lines = rows(saved.trace);
end

function s = yesNo(v)
  if isnan(v)
    s = 'not measured';
  elseif v
    s = 'yes';
  else
    s = 'NO';
  end
end
