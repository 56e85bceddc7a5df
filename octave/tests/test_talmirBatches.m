function cases = test_talmirBatches()
% The options of talmir for expensive objectives: UseVectorized, UseParallel (skipped, with
% a message, without Octave's package 'parallel'), InitialTrace and CheckpointFile.
  cases = {@vectorizedAndParallelRunsAreThePlainRun, @pointsOfABatchFailAlone, ...
           @checkpointHoldsTheTraceAndResumesTheRun, @badInitialTracesAreRefused, ...
           @ctrlCEndsTheWorkersOfTheBatch, @roundsOfSeveralPoints};
end

% Five variables from 0 with rho = 0.5: the first set has 6 points (n+1).
function opts = options(varargin)
  opts = struct('Display', 'off', 'InitialStep', 0.5, 'StepTolerance', 1e-5, varargin{:});
end

function [x, output, points] = solve(fun, opts)
  global TALMIR_TEST_POINTS TALMIR_TEST_BATCHES
  TALMIR_TEST_POINTS = zeros(0, 5);
  TALMIR_TEST_BATCHES = [];
  [x, ~, exitflag, output] = talmir(fun, zeros(5, 1), [], [], [], [], [], [], [], opts);
  assert(exitflag == 1, 'exitflag %d: %s', exitflag, output.message);
  points = TALMIR_TEST_POINTS;
end


function vectorizedAndParallelRunsAreThePlainRun()
  % quarticOutside fails beyond x(1) = 1.2, which the run meets on its way to x(1) = 1: a
  % vectorized call that raises there is repeated point by point, and a parallel batch keeps
  % the values of its other points.
  global TALMIR_TEST_BATCHES
  [x, output, points] = solve(@(x) quarticOutside(x, 1.2), options());
  failed = output.trace(:, 7) ~= 0;
  assert(any(failed) && isequal(failed, output.trace(:, 1) > 1.2), ...
         'the failures are not the points beyond x(1) = 1.2');
  [xv, outputV, pointsV] = solve(@(X) quarticColumns(X, 1.2), options('UseVectorized', true));
  assert(isequaln(outputV.trace, output.trace) && isequal(xv, x), 'vectorized: another run');
  assert(isequal(pointsV, points), 'vectorized: other evaluations');
  % The start point alone, the 5 sites of the first set (n+1 points, the default of
  % matlabTalmir without constraints) in one call, every later point alone.
  assert(isequal(TALMIR_TEST_BATCHES(1:2), [1, 5]) && all(TALMIR_TEST_BATCHES(3:end) == 1), ...
         'vectorized: calls %s', mat2str(TALMIR_TEST_BATCHES));
  if parallelAvailable('vectorizedAndParallelRunsAreThePlainRun')
    % One point after the other (BatchSize 1; its default is the 2 workers).
    [xp, outputP] = solve(@(x) quarticOutside(x, 1.2), ...
                          options('UseParallel', 2, 'BatchSize', 1));
    % The worker processes record their points in their own memory: compare the traces.
    assert(isequaln(outputP.trace, output.trace) && isequal(xp, x), 'parallel: another run');
    assert(outputP.funcCount == output.funcCount, 'parallel: %d evaluations, not %d', ...
           outputP.funcCount, output.funcCount);
  end
end

function pointsOfABatchFailAlone()
  % Failing beyond x(1) = 0.45: the site 0.5 e1 fails in the batch of the 5 sites of the
  % first set (the default of matlabTalmir without constraints: n+1 points), and moves to
  % its mirror image 0 - 0.7 (0.5 - 0) e1.
  global TALMIR_TEST_BATCHES
  [x, output] = solve(@(x) quarticOutside(x, 0.45), options());
  assert(isequaln(output.trace(2, [1, 6, 7]), [0.5, NaN, 1]) && output.trace(7, 1) == -0.35, ...
         'the site 0.5 e1 did not fail and move');
  assert(all(output.trace(3:6, 7) == 0), 'another site of the batch failed');
  [xv, outputV] = solve(@(X) quarticColumns(X, 0.45), options('UseVectorized', true));
  assert(isequaln(outputV.trace, output.trace) && isequal(xv, x), 'vectorized: another run');
  % The failed call of 5 points, each of them alone, then the moved site alone.
  assert(isequal(TALMIR_TEST_BATCHES(1:2), [1, 5]) && all(TALMIR_TEST_BATCHES(3:end) == 1), ...
         'vectorized: calls %s', mat2str(TALMIR_TEST_BATCHES(1:min(end, 20))));
  if parallelAvailable('pointsOfABatchFailAlone')
    [xp, outputP] = solve(@(x) quarticOutside(x, 0.45), options('UseParallel', 3, 'BatchSize', 1));
    assert(isequaln(outputP.trace, output.trace) && isequal(xp, x), 'parallel: another run');
  end
end

function checkpointHoldsTheTraceAndResumesTheRun()
  file = [tempname(), '.mat'];
  cleanup = onCleanup(@() deleteIfThere(file));
  [x, output] = solve(@recordingQuartic, options('CheckpointFile', file));
  saved = load(file);
  assert(isequal(saved.trace, output.trace), 'the checkpoint is not the trace');
  assert(~exist([file, '.partial'], 'file'), 'the temporary file is left');
  % A run stopped after m evaluations left the first m lines: resumed from them, it makes
  % the other evaluations only and ends as the whole run.
  for m = [10, 30, rows(output.trace) - 5]
    trace = output.trace(1:m, :);
    save('-mat', file, 'trace');
    [xr, outputR, points] = solve(@recordingQuartic, options('InitialTrace', file, ...
                                                              'CheckpointFile', file));
    assert(isequal(outputR.trace, output.trace) && isequal(xr, x), '%d lines: another run', m);
    assert(rows(points) == rows(output.trace) - m && outputR.funcCount == rows(points), ...
           '%d lines: %d evaluations', m, rows(points));
    saved = load(file);
    assert(isequal(saved.trace, output.trace), '%d lines: the checkpoint is not the trace', m);
  end
  % The trace itself works as well as the file.
  [~, ~, points] = solve(@recordingQuartic, options('InitialTrace', output.trace));
  assert(rows(points) == 0, 'the finished run evaluated %d points again', rows(points));
end

function deleteIfThere(file)
  if exist(file, 'file')
    delete(file);
  end
end

function badInitialTracesAreRefused()
  file = [tempname(), '.mat'];
  cleanup = onCleanup(@() deleteIfThere(file));
  other = 3;
  save('-mat', file, 'other');
  good = [zeros(1, 5), 1, 0];
  cases = {
    [good, 0],             'InitialTrace has 8 columns; a trace of this problem has numel(x0) + 2 = 7'
    [good; 1 NaN 0 0 0 1 0], 'InitialTrace: line 2 has a coordinate that is NaN or infinite.'
    true(1, 7),            'InitialTrace must be a real matrix (output.trace).'
    [file, '.none'],       'InitialTrace: no file'
    file,                  'holds no variable trace (it is not a CheckpointFile).'
  };
  for k = 1:rows(cases)
    try
      talmir(@recordingQuartic, zeros(5, 1), [], [], [], [], [], [], [], ...
             options('InitialTrace', cases{k, 1}));
      error('case %d was accepted', k);
    catch err
      assert(strcmp(err.identifier, 'talmir:badInitialTrace'), 'case %d: %s', k, err.message);
      assertContains(err.message, cases{k, 2}, sprintf('case %d', k));
    end
  end
end

function ctrlCEndsTheWorkersOfTheBatch()
  % After Ctrl-C during a batch of UseParallel the worker processes stayed alive until
  % Octave exited. A session of its own runs a batch whose points never return in the
  % workers; once both are inside fun, SIGINT goes to its process group, as a terminal sends
  % it: Octave comes back with talmir's error, and the workers are gone.
  if ~parallelAvailable('ctrlCEndsTheWorkersOfTheBatch')
    return;
  end
  here = fileparts(mfilename('fullpath'));
  mexDir = fileparts(which('matlabTalmir'));
  [status, output] = system(sprintf('bash %s/interruptParallelBatch.sh %s', here, mexDir));
  assert(status == 0 && ~isempty(strfind(output, 'WORKERS=ended')), ...
         'after SIGINT during a parallel batch:\n%s', output(max(1, end - 1500):end));
end

function roundsOfSeveralPoints()
  % BatchSize 4 with UseVectorized: after the first set, calls of at most 4 points, some of
  % more than one; output.traceRounds names the round of each line of output.trace, the
  % lines of a round those of one call; the budget counts points. With UseParallel 2 the
  % rounds hold 2 points by default.
  global TALMIR_TEST_BATCHES
  [x, output] = solve(@(X) quarticColumns(X, Inf), options('UseVectorized', true, 'BatchSize', 4));
  assert(norm(x - (1:5)') < 1e-3, 'BatchSize 4: x = %s', mat2str(x'));
  batches = TALMIR_TEST_BATCHES;
  assert(all(batches(3:end) <= 4) && any(batches(3:end) > 1), 'calls %s', mat2str(batches));
  assert(columns(output.trace) == 7, 'the trace has %d columns', columns(output.trace));
  rounds = output.traceRounds;
  assert(isequal(accumarray(rounds, 1)', batches) && output.rounds == numel(batches), ...
         'the rounds are not the calls');
  assert(output.funcCount == sum(batches), 'funcCount %d', output.funcCount);
  % Resumed from its own trace, the run calls fun no more.
  [xr, ~, ~, resumed] = talmir(@(X) quarticColumns(X, Inf), zeros(5, 1), [], [], [], [], [], ...
                               [], [], options('UseVectorized', true, 'BatchSize', 4, ...
                                               'InitialTrace', output.trace));
  assert(isequal(xr, x) && resumed.funcCount == 0, 'resumed: %d evaluations', resumed.funcCount);
  [~, ~, ~, cut] = talmir(@(X) quarticColumns(X, Inf), zeros(5, 1), [], [], [], [], [], [], [], ...
                          options('UseVectorized', true, 'BatchSize', 4, 'MaxFunEvals', 21));
  assert(cut.funcCount == 21 && rows(cut.trace) == 21, 'the budget of 21 gave %d points', ...
         cut.funcCount);
  if parallelAvailable('roundsOfSeveralPoints')
    [xp, outputP] = solve(@quarticOutside, options('UseParallel', 2));
    assert(norm(xp - (1:5)') < 1e-3, 'UseParallel 2: x = %s', mat2str(xp'));
    rounds = accumarray(outputP.traceRounds, 1);
    assert(all(rounds(3:end) <= 2) && any(rounds(3:end) == 2), 'UseParallel 2: rounds %s', ...
           mat2str(rounds'));
  end
end
