function cases = test_frontRuns()
% The front talmir tells what happened: the real reason a run ended (exit flag, message,
% summary line, the output function's reason), the user's own errors, refusals before the
% first evaluation, checkpoints that never change the run, counts that match the calls.
  cases = {@everyEndOfTheCoreHasItsExitFlag, @aRunStoppedEarlyIsNoSuccess, ...
           @aSlopeAtTheEndIsNoSuccess, ...
           @theUsersOwnErrorReachesTheUser, @badCallsAreRefusedBeforeAnyEvaluation, ...
           @outputFunctionAnswersAreChecked, @aFailingCheckpointChangesNothing, ...
           @vectorizedCountsMatchTheCalls, @optionsPassThroughOptimset, ...
           @otherSolversOptimsetStaysQuiet, @fminconOptionsAreTakenOrIgnoredWithAWarning};
end

function everyEndOfTheCoreHasItsExitFlag()
  % Each reason the core can give at the end of a run, through a stand-in of the core that
  % ends at once (reportingCore/): only rho at StepTolerance, a standstill (or the fixed
  % point of the equalities) is a success; a reason talmir does not know never is.
  global TALMIR_TEST_END TALMIR_TEST_REPORTS
  kStep = 1e-6;
  cases = {'rhoend',       kStep, 1,  'reached StepTolerance'; ...
           'rhoend',       0.05,  -4, 'could not go on'; ...
           'rhoend',       0,     -4, 'could not go on'; ...
           'standstill',   1e-3,  1,  'stopped moving'; ...
           'iterations',   0.1,   0,  'MaxIterations'; ...
           'evaluations',  0.1,   0,  'MaxFunctionEvaluations'; ...
           'outputfcn',    0.1,   -1, 'output function'; ...
           'unimprovable', 0.05,  -4, 'model could not be improved'; ...
           'failures',     0.05,  -4, 'evaluations of fun keep failing'; ...
           'penalty',      0.05,  -4, 'penalty step'; ...
           'somethingnew', kStep, -4, 'does not know (''somethingnew'')'};
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, 'reportingCore'));
  restorePath = onCleanup(@() rmpath(fullfile(here, 'reportingCore')));
  opts = struct('Display', 'final', 'StepTolerance', kStep, 'OutputFcn', @recordingOutput);
  for i = 1:rows(cases)
    TALMIR_TEST_END = cases(i, 1:2);
    TALMIR_TEST_REPORTS = {};
    text = evalc('[~, ~, exitflag, output] = talmir(@(x) sum(x .^ 2), [1; 1], [], [], [], [], [], [], [], opts);');
    label = sprintf('%s at rho %g', cases{i, 1}, cases{i, 2});
    assert(exitflag == cases{i, 3}, '%s: exitflag %d (%s)', label, exitflag, output.message);
    assertContains(output.message, cases{i, 4}, label);
    assertContains(text, output.message, [label, ': summary line']);
    reason = TALMIR_TEST_REPORTS{end}.values.reason;
    assert(~strcmp(reason, 'rhoend') || exitflag == 1, '%s: the output function saw rhoend', label);
  end
end

function aRunStoppedEarlyIsNoSuccess()
  % Runs of the real core that end with rho above StepTolerance, or with rho = 0 after the
  % first model could not be built, were reported as converged (exit flag 1, "The sampling
  % distance rho reached StepTolerance"): a nonlcon that is NaN beyond x1 = 0.6 (the core
  % stops at rho = 0.1, on the edge), a vectorized fun that fails from its third call on,
  % and the minimiser on the bound x3 = 0 where sqrt has an infinite slope. The exit flag is
  % 1 only when rho ends at StepTolerance, or when the best point stopped moving on an active
  % bound with rho near StepTolerance (the third case ends so, at x* to 3.5e-10 in f), and
  % the output function never reads 'rhoend' for a run that is no success.
  global TALMIR_TEST_REPORTS TALMIR_TEST_BATCH_CALLS
  kStep = 1e-6;
  sphere = @(x) sum((x - [2; 2]) .^ 2);
  cases = {{sphere, [0; 0], [], [], [], [], [], [], @nanBeyondStrip}, struct(); ...
           {@failsFromTheThirdCall, [0; 0]}, struct('UseVectorized', true); ...
           {@(x) sum(x - [2; 1; 0; 0.5] .* sqrt(x)), [2; 2; 2; 2], [], [], [], [], zeros(4, 1), ...
            10 * ones(4, 1)}, struct('InitialStep', 0.5)};
  for i = 1:rows(cases)
    TALMIR_TEST_REPORTS = {};
    TALMIR_TEST_BATCH_CALLS = 0;
    callArguments = cases{i, 1};
    callArguments(end + 1:9) = {[]};
    opts = cases{i, 2};
    opts.Display = 'off';
    opts.OutputFcn = @recordingOutput;
    [x, fval, exitflag, output] = talmir(callArguments{:}, opts);
    converged = output.rho == kStep || ...
                (~isempty(strfind(output.message, 'stopped moving')) && output.rho <= 10 * kStep);
    % A run whose rho came down to StepTolerance at a point where the model still slopes is
    % no success either, nor one with fun failing close around x (the vectorized fun, from its
    % third call on): the steps could not follow the face beyond which it fails.
    sloping = ~isempty(strfind(output.message, 'not shown to be a minimiser'));
    unfollowed = ~isempty(strfind(output.message, 'the steps could not follow'));
    assert(exitflag == 1 && converged || exitflag == -4 && (~converged || sloping || unfollowed), ...
           'case %d: exitflag %d with rho %g: %s', i, exitflag, output.rho, output.message);
    if exitflag == -4
      assert(isempty(strfind(output.message, 'reached StepTolerance')), 'case %d: %s', i, ...
             output.message);
      assert(~strcmp(TALMIR_TEST_REPORTS{end}.values.reason, 'rhoend'), 'case %d: rhoend', i);
    end
    assert(isfinite(fval) && all(isfinite(x(:))), 'case %d: the best point is returned', i);
  end
end

function aSlopeAtTheEndIsNoSuccess()
  % The current of an RC discharge, V/R exp(-t/(RC)), fitted in R ~ 1e4 and C ~ 1e-6 without
  % TypicalX: the automatic factors (|x0| + 1) leave C at 1e-6 of its unit, and rho reaches
  % StepTolerance at f = 0.1 to 14 (f* = 0), with a true slope of 0.8 to 33 in log R. From
  % (2e4, 5e-7) the model still slopes there (1.2 in log R); from (3e3, 4e-6) and (5e3, 2e-6)
  % it is flat along R but off by about f itself at every point of the last rho (rho = 1e-6
  % is a quarter of C), and the first of them ended with exit flag 1 at f = 5 (true slope
  % 13 in log R). Each start of a grid: exit flag 1 only where the slope in log R is small,
  % else -4 with a message that says why. With TypicalX the fit ends at the minimiser with
  % exit flag 1.
  t = (0:0.002:0.05)';
  y = (10 / 1e4) * exp(-t / (1e4 * 1e-6));
  f = @(x) 1e6 * sum(((10 / x(1)) * exp(-t / (x(1) * x(2))) - y) .^ 2);
  for R0 = [2e3, 3e3, 5e3, 2e4]
    for C0 = [5e-7, 2e-6, 4e-6]
      [x, fval, exitflag, output] = talmir(f, [R0; C0], [], [], [], [], [], [], [], ...
                                           struct('Display', 'off'));
      label = sprintf('from (%g, %g): f = %g, exit flag %d', R0, C0, fval, exitflag);
      h = 1e-6;
      slopeLogR = (f(x .* [1 + h; 1]) - f(x .* [1 - h; 1])) / (2 * h);
      if abs(slopeLogR) > 1e-3 * max(1, fval)
        assert(exitflag == -4, '%s, slope %g in log R', label, slopeLogR);
        assertContains(output.message, 'not shown to be a minimiser', label);
      else
        assert(exitflag == 1 && fval < 1e-6, label);
      end
    end
  end
  [x, fval, exitflag, output] = talmir(f, [2e4; 5e-7], [], [], [], [], [], [], [], ...
                                       struct('Display', 'off', 'TypicalX', [1e4; 1e-6]));
  assert(exitflag == 1 && fval < 1e-10, 'TypicalX: f = %g, exit flag %d', fval, exitflag);
end

function [c, ceq] = nanBeyondStrip(x)
  c = [x(1)^2 + x(2)^2 - 1; x(1) - 0.6];
  if x(1) > 0.6
    c(2) = NaN;
  end
  ceq = [];
end

function F = failsFromTheThirdCall(X)
  global TALMIR_TEST_BATCH_CALLS
  TALMIR_TEST_BATCH_CALLS = TALMIR_TEST_BATCH_CALLS + 1;
  if TALMIR_TEST_BATCH_CALLS > 2
    error('failsFromTheThirdCall:down', 'license server not reachable');
  end
  F = sum((X - [1; 2]) .^ 2, 1);
end

function theUsersOwnErrorReachesTheUser()
  % When fun fails wherever it is called, or nonlcon fails at the start, the error says
  % which function failed and quotes its message (before: only "the run ended through a
  % fatal error"). A vectorized fun that returns one value too many is told the size.
  opts = struct('Display', 'off');
  unreachable = @(x) error('lic:down', 'license server not reachable');
  tooMany = @(X) [sum(X .^ 2, 1), 0];
  cases = {{unreachable, [1; 1]}, 'talmir:objectiveFailed', 'license server not reachable'; ...
           {@(x) 'text', [1; 1]}, 'talmir:objectiveFailed', '1-by-4 char array'; ...
           {@(x) sum(x .^ 2), [1; 1], [], [], [], [], [], [], @(x) unreachable(x)}, ...
             'talmir:nonlconFailed', 'license server not reachable'; ...
           {@(x) sum(x .^ 2), [1; 1], [], [], [], [], [], [], @(x) deal('c', [])}, ...
             'talmir:nonlconFailed', '1-by-1 char array'; ...
           {tooMany, [1; 1], [], [], [], [], [], [], [], struct('UseVectorized', true)}, ...
             'talmir:objectiveFailed', 'returned a 1-by-2 double array for 1 point(s)'; ...
           {unreachable, [1; 1], [], [], [], [], [], [], [], struct('UseParallel', 2)}, ...
             'talmir:objectiveFailed', 'license server not reachable'};
  for i = 1:rows(cases)
    callArguments = cases{i, 1};
    if numel(callArguments) < 10
      callArguments(end + 1:10) = {[]};
      callArguments{10} = opts;
    else
      callArguments{10}.Display = 'off';
    end
    try
      talmir(callArguments{:});
      error('case %d: no error', i);
    catch err
      assert(strcmp(err.identifier, cases{i, 2}), 'case %d: %s (%s)', i, err.identifier, err.message);
      assertContains(err.message, cases{i, 3}, sprintf('case %d', i));
    end
  end
end

function badCallsAreRefusedBeforeAnyEvaluation()
  % Each refused with a message naming what is wrong, and fun never called.
  global TALMIR_TEST_CALLS
  folder = tempname();
  mkdir(folder);
  removeFolder = onCleanup(@() rmdir(folder, 's'));
  aFile = fullfile(folder, 'aFile');
  fclose(fopen(aFile, 'w'));
  % A read-only checkpoint (its trace kept) was replaced through the rename, its mode turned
  % to rw-r--r--; a read-only folder is refused too (also when root may write there).
  readOnlyFile = fullfile(folder, 'kept.mat');
  trace = [1, 2, 3, 0];
  save('-mat', readOnlyFile, 'trace');
  readOnlyFolder = fullfile(folder, 'closed');
  mkdir(readOnlyFolder);
  system(sprintf('chmod 444 ''%s''; chmod 555 ''%s''', readOnlyFile, readOnlyFolder));
  goodTrace = [0 0 5 0];
  cases = {'fun', 'noSuchObjectiveAnywhere', [], 'talmir:badFunction', 'noSuchObjectiveAnywhere'; ...
           'bounds', @countedSphere, [], 'talmir:inconsistentBounds', 'lb(2) = 3 > ub(2) = 1'; ...
           'options', @countedSphere, struct('UseParallel', -1), 'talmir:badOption', 'UseParallel'; ...
           'options', @countedSphere, struct('UseParallel', 2.5), 'talmir:badOption', 'UseParallel'; ...
           'options', @countedSphere, struct('ParallelConnections', {{'node1', 'node2'}}), ...
             'talmir:badOption', 'ParallelConnections must be the connections of pconnect'; ...
           'options', @countedSphere, struct('OutputFcn', 'noSuchMonitorAnywhere'), ...
             'talmir:badFunction', 'OutputFcn: no function named ''noSuchMonitorAnywhere'''; ...
           'options', @countedSphere, struct('InitialTrace', [goodTrace; 0.1 0 4 2]), ...
             'talmir:badInitialTrace', 'line 2 has the error flag 2'; ...
           'options', @countedSphere, struct('InitialTrace', [goodTrace; 0.1 0 NaN 0]), ...
             'talmir:badInitialTrace', 'line 2 has the flag 0'; ...
           'options', @countedSphere, struct('InitialTrace', aFile), 'talmir:badInitialTrace', aFile; ...
           'options', @countedSphere, struct('CheckpointFile', fullfile(folder, 'missing', 'c.mat')), ...
             'talmir:badOption', 'there is no folder'; ...
           'options', @countedSphere, struct('CheckpointFile', fullfile(aFile, 'c.mat')), ...
             'talmir:badOption', 'is a file, not a folder'; ...
           'options', @countedSphere, struct('CheckpointFile', folder), 'talmir:badOption', 'is a folder'; ...
           'options', @countedSphere, struct('CheckpointFile', readOnlyFile), 'talmir:badOption', ...
             'kept.mat'' is read-only'; ...
           'options', @countedSphere, struct('CheckpointFile', fullfile(readOnlyFolder, 'c.mat')), ...
             'talmir:badOption', 'closed'' is read-only'; ...
           'options', @countedSphere, struct('MaxFunEval', 10), 'talmir:unknownOption', ...
             'MaxFunEval (did you mean MaxFunEvals?)'; ...
           'options', @countedSphere, struct('stepTolerence', 1e-3), 'talmir:unknownOption', ...
             'stepTolerence (did you mean StepTolerance?)'};
  for i = 1:rows(cases)
    TALMIR_TEST_CALLS = 0;
    lb = [];
    ub = [];
    if strcmp(cases{i, 1}, 'bounds')
      lb = [0; 3];
      ub = [1; 1];
    end
    options = cases{i, 3};
    try
      talmir(cases{i, 2}, [0; 0], [], [], [], [], lb, ub, [], options);
      error('case %d: no error', i);
    catch err
      assert(strcmp(err.identifier, cases{i, 4}), 'case %d: %s (%s)', i, err.identifier, err.message);
      assertContains(err.message, cases{i, 5}, sprintf('case %d', i));
    end
    assert(TALMIR_TEST_CALLS == 0, 'case %d: fun called %d times', i, TALMIR_TEST_CALLS);
  end
  kept = load(readOnlyFile);
  [~, attributes] = fileattrib(readOnlyFile);
  assert(isequal(kept.trace, trace) && ~attributes.UserWrite, 'the read-only checkpoint changed');
end

function outputFunctionAnswersAreChecked()
  % An output function must answer true or false: a string or a struct is an error that
  % says so (before: "logical: wrong type argument"); [] and numbers are taken as before.
  f = @(x) sum((x - [1; 2]) .^ 2);
  answers = {'stop', struct('stop', true), NaN};
  for i = 1:numel(answers)
    answer = answers{i};
    opts = struct('Display', 'off', 'OutputFcn', @(x, v, s) answer);
    assertError(@() talmir(f, [0; 0], [], [], [], [], [], [], [], opts), 'talmir:badOutputFcn', ...
                sprintf('answer %d', i));
  end
  for answer = {[], 0, false}
    opts = struct('Display', 'off', 'OutputFcn', @(x, v, s) answer{1});
    [~, ~, exitflag] = talmir(f, [0; 0], [], [], [], [], [], [], [], opts);
    assert(exitflag == 1, 'answer %s: exitflag %d', mat2str(answer{1}), exitflag);
  end
end

function aFailingCheckpointChangesNothing()
  % The folder of the checkpoint disappears after the 10th evaluation: one warning, and the
  % run and its trace are those of the run without a checkpoint (before, every later
  % evaluation was recorded as failed and the run ended at (0.29, 0.72) instead of (1, 2)).
  global TALMIR_TEST_CALLS TALMIR_TEST_VANISHING
  folder = tempname();
  mkdir(folder);
  TALMIR_TEST_VANISHING = folder;
  opts = struct('Display', 'off');
  TALMIR_TEST_CALLS = 0;
  [x0, ~, flag0, output0] = talmir(@vanishingCheckpointSphere, [0; 0], [], [], [], [], [], [], ...
                                   [], opts);
  mkdir(folder);
  TALMIR_TEST_CALLS = 0;
  opts.CheckpointFile = fullfile(folder, 'run.mat');
  warnings = warning('query', 'talmir:checkpointFailed');
  lastwarn('');
  text = evalc('[x, ~, flag, output] = talmir(@vanishingCheckpointSphere, [0; 0], [], [], [], [], [], [], [], opts);');
  warning(warnings);
  assert(exist(folder, 'dir') ~= 7, 'the folder is still there');
  assert(isequal(x, x0) && flag == flag0 && isequal(output.trace, output0.trace), ...
         'x = %s with the checkpoint, %s without', mat2str(x', 6), mat2str(x0', 6));
  assert(max(abs(x - [1; 2])) < 1e-5, 'x = %s', mat2str(x', 6));
  assert(numel(strfind(text, 'cannot write CheckpointFile')) == 1, 'warnings: "%s"', text);
end

function f = vanishingCheckpointSphere(x)
  % countedSphere that removes the folder TALMIR_TEST_VANISHING at its 10th call.
  global TALMIR_TEST_CALLS TALMIR_TEST_VANISHING
  f = countedSphere(x);
  if TALMIR_TEST_CALLS == 10 && exist(TALMIR_TEST_VANISHING, 'dir') == 7
    rmdir(TALMIR_TEST_VANISHING, 's');
  end
end

function vectorizedCountsMatchTheCalls()
  % A vectorized fun that returns one value too many for a batch: said once, with the size,
  % and the points are evaluated one by one.
  lastwarn('');
  oneTooMany = @(X) [sum((X - [1; 2]) .^ 2, 1), zeros(1, columns(X) > 1)];
  text = evalc(['[x, ~, exitflag] = talmir(oneTooMany, [0; 0], [], [], [], [], [], [], [], ', ...
                'struct(''Display'', ''off'', ''UseVectorized'', true));']);
  assert(exitflag == 1 && max(abs(x - [1; 2])) < 1e-5, 'one too many: x = %s', mat2str(x'));
  assert(numel(strfind(text, 'returned a 1-by-3 double array for 2 point(s)')) == 1, ...
         'one too many: "%s"', text);
  % A vectorized fun that raises for every batch of several points: each of those points is
  % then asked for alone. The trace holds only the points fun gave a value (or failed) for
  % alone, funcCount is their number, and the summary line says the same count; the output
  % function gets an 'iter' call for every iteration.
  global TALMIR_TEST_COLUMNS TALMIR_TEST_REPORTS
  TALMIR_TEST_COLUMNS = zeros(2, 0);
  TALMIR_TEST_REPORTS = {};
  opts = struct('Display', 'final', 'UseVectorized', true, 'OutputFcn', @recordingOutput);
  text = evalc('[x, ~, exitflag, output] = talmir(@singlesOnly, [0; 0], [], [], [], [], [], [], [], opts);');
  assert(exitflag == 1 && max(abs(x - [1; 2])) < 1e-5, 'exitflag %d, x = %s', exitflag, mat2str(x'));
  points = output.trace(:, 1:2);
  assert(all(ismember(points, TALMIR_TEST_COLUMNS', 'rows')), 'a trace line for a point never evaluated');
  assert(output.funcCount == rows(points) && output.funcCount == columns(TALMIR_TEST_COLUMNS), ...
         'funcCount %d, %d trace lines, %d points evaluated', output.funcCount, rows(points), ...
         columns(TALMIR_TEST_COLUMNS));
  assertContains(text, sprintf('after %d evaluations of fun', output.funcCount), 'summary line');
  states = cellfun(@(r) r.state, TALMIR_TEST_REPORTS, 'UniformOutput', false);
  iterations = cellfun(@(r) r.values.iteration, TALMIR_TEST_REPORTS);
  assert(isequal(iterations(strcmp(states, 'iter')), 1:output.iterations), ...
         '''iter'' calls for iterations %s, output.iterations %d', ...
         mat2str(iterations(strcmp(states, 'iter'))), output.iterations);
end

function F = singlesOnly(X)
  % shiftedSphere of one point; an error for several (the points asked for are recorded in
  % TALMIR_TEST_COLUMNS only when a value comes back).
  global TALMIR_TEST_COLUMNS
  if columns(X) > 1
    error('singlesOnly:batch', 'one point at a time');
  end
  TALMIR_TEST_COLUMNS(:, end + 1) = X;
  F = shiftedSphere(X);
end

function optionsPassThroughOptimset()
  % optimset knows talmir's options (the folder's PKG_ADD registers them): no warning, and
  % the struct it makes drives the run; optimset('talmir') gives the defaults.
  lastwarn('');
  opts = optimset('CheckpointFile', [], 'InitialStep', 0.2, 'StepTolerance', 1e-7, ...
                  'MaxFunctionEvaluations', 300, 'Display', 'off');
  assert(isempty(lastwarn()), 'optimset warned: %s', lastwarn());
  [x, ~, exitflag, output] = talmir(@shiftedSphere, [0; 0], [], [], [], [], [], [], [], opts);
  assert(exitflag == 1 && output.rho == 1e-7 && max(abs(x - [1; 2])) < 1e-6, 'run with optimset');
  defaults = optimset('talmir');
  assert(strcmp(defaults.Display, 'final') && defaults.StepTolerance == 1e-6 && ...
         isfield(defaults, 'CheckpointFile'), 'optimset(''talmir'')');
  [~, ~, exitflag] = talmir(@shiftedSphere, [0; 0], [], [], [], [], [], [], [], ...
                            optimset(defaults, 'Display', 'off'));
  assert(exitflag == 1, 'run with the defaults');
end

function otherSolversOptimsetStaysQuiet()
  % With talmir's folder on the path (its PKG_ADD registers talmir's options with optimset),
  % optimset('MaxIter', 10) warned "optimset: ambiguous option: MaxIter (MaxIter,
  % MaxIterations)" for any solver, and sqp (through qp's optimget) at every iteration. No
  % name talmir registers may be a prefix of another registered name, Octave's own ones
  % taken from a session without talmir.
  assert(any(strcmp(__all_opts__(), 'CheckpointFile')), 'talmir''s options are not registered');
  [status, text] = system(['octave-cli --no-gui --no-history --norc --eval ', ...
                           '"printf(''%s\\n'', __all_opts__(){:})" </dev/null']);
  assert(status == 0, 'a session without talmir: %s', text);
  octaveNames = strsplit(strtrim(text), sprintf('\n'));
  assert(any(strcmp(octaveNames, 'MaxIter')) && ~any(strcmp(octaveNames, 'CheckpointFile')), ...
         'Octave''s own names: %s', strjoin(octaveNames, ' '));
  names = unique([octaveNames, fieldnames(talmir('defaults'))']);
  for i = 1:numel(names)
    longer = names(strncmpi(names, names{i}, numel(names{i})) & ~strcmpi(names, names{i}));
    assert(isempty(longer), '%s is a prefix of %s', names{i}, strjoin(longer, ', '));
  end
  calls = {'optimset(''MaxIter'', 10, ''TolX'', 1e-3, ''MaxFunEvals'', 50);'; ...
           'fminsearch(@(x) sum((x - [1, 2]) .^ 2), [0, 0], optimset(''MaxIter'', 40, ''Display'', ''off''));'; ...
           'sqp([1; 1], @(x) sum((x - [1; 2]) .^ 2), [], @(x) x(1) - 0.5, [0; 0], [3; 3]);'};
  for i = 1:numel(calls)
    lastwarn('');
    text = evalc(calls{i});
    assert(isempty(lastwarn()) && isempty(strfind(text, 'warning')), '%s warned: %s %s', ...
           calls{i}, lastwarn(), text);
  end
  % The long name is still talmir's own.
  [~, ~, exitflag] = talmir(@shiftedSphere, [0; 0], [], [], [], [], [], [], [], ...
                            struct('MaxIterations', 3, 'Display', 'off'));
  assert(exitflag == 0, 'MaxIterations 3: exitflag %d', exitflag);
end

function fminconOptionsAreTakenOrIgnoredWithAWarning()
  % fmincon's options were errors talmir:unknownOption. Its old names with a meaning here
  % are talmir's own options; those without one are ignored with one warning
  % talmir:ignoredOption that names each and what talmir does instead; a name that is
  % nobody's option stays an error.
  run = @(opts) talmir(@shiftedSphere, [0; 0], [], [], [], [], [], [], [], opts);
  opts = struct('Display', 'off', 'TolX', 1e-3, 'MaxIter', 2, 'MaxFunEvals', 40);
  [~, ~, exitflag, output] = run(opts);
  assert(exitflag == 0 && output.iterations == 2, 'MaxIter 2: exitflag %d after %d iterations', ...
         exitflag, output.iterations);
  opts = struct('Display', 'off', 'TolX', 1e-3);
  [~, ~, ~, output] = run(opts);
  assert(output.rho == 1e-3, 'TolX 1e-3: rho %g', output.rho);
  opts = struct('Display', 'off', 'MaxFunEvals', 7);
  [~, ~, ~, output] = run(opts);
  assert(output.funcCount == 7, 'MaxFunEvals 7: %d evaluations', output.funcCount);
  ignored = {'TolFun', 1e-8, 'StepTolerance'; 'TolCon', 1e-9, 'exitflag -2'; ...
             'Algorithm', 'sqp', 'one method'; 'SpecifyObjectiveGradient', true, 'no derivatives'; ...
             'GradObj', 'on', 'no derivatives'; 'HessianFcn', @(x, l) eye(2), 'no derivatives'; ...
             'PlotFcn', @optimplotfval, 'talmirPlot'};
  all = struct('Display', 'off');
  for i = 1:rows(ignored)
    all.(ignored{i, 1}) = ignored{i, 2};
    opts = struct('Display', 'off', ignored{i, 1}, ignored(i, 2));
    lastwarn('');
    text = evalc('[x, ~, exitflag] = run(opts);');
    [~, id] = lastwarn();
    assert(strcmp(id, 'talmir:ignoredOption'), '%s: warning %s', ignored{i, 1}, id);
    assertContains(text, ['ignored option(s) of fmincon: ', ignored{i, 1}], ignored{i, 1});
    assertContains(text, ignored{i, 3}, ignored{i, 1});
    assert(exitflag == 1 && max(abs(x - [1; 2])) < 1e-5, '%s: exitflag %d', ignored{i, 1}, exitflag);
  end
  text = evalc('run(all);');
  assert(numel(strfind(text, 'warning: talmir')) == 1, 'not one warning: %s', text);
  for i = 1:rows(ignored)
    assertContains(text, ignored{i, 1}, 'all at once');
  end
  assertError(@() run(struct('TolFunction', 1e-8)), 'talmir:unknownOption', 'TolFunction');
end
