function cases = test_talmirFailures()
% The failures of the user's functions reach the user: a programming error of fun or
% nonlcon ends the run with the user's own error; any other error fails its point only, and
% the failures are counted (output.failedCount) and the last one quoted in the summary line
% and output.message; nonlcon changing the number of its values is an error that names both.
  cases = {@programmingErrorsEndTheRunWithTheUsersError, @failuresAreCountedAndQuoted, ...
           @nonlconThatChangesItsSizeIsAnError, @workersThatLackTheSessionsSettingsEndTheRun};
end


function [c, ceq] = misspeltConstraint(x)
  % The unit disc, with a misspelt variable for x2 > 0.5: the answer of the sphere about
  % (1, 2) on the disc, (0.447, 0.894), lies in that branch, so every design reaches it.
  global TALMIR_TEST_CALLS TALMIR_TEST_FIRST_FAILURE
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  c = x(1)^2 + x(2)^2 - 1;
  if x(2) > 0.5
    if isempty(TALMIR_TEST_FIRST_FAILURE)
      TALMIR_TEST_FIRST_FAILURE = TALMIR_TEST_CALLS;
    end
    c = c + radiuss;
  end
  ceq = [];
end

function F = misspeltColumns(X)
  F = zeros(1, columns(X));
  for j = 1:columns(X)
    F(j) = misspeltBeyond(X(:, j));
  end
end

function f = failsFromTheFourthCall(x)
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  if TALMIR_TEST_CALLS >= 4
    error('failsFromTheFourthCall:down', 'license server not reachable');
  end
  f = sum((x - [1; 2]) .^ 2);
end

function programmingErrorsEndTheRunWithTheUsersError()
  % Before, a misspelt variable met at x1 > 1.5 (the minimiser is at x1 = 2) failed 21
  % points without a word and the run ended with exit flag 1 at f - f* = 0.25. Now the run
  % ends at the first such error: talmir raises it with the user's identifier and message,
  % and the function is not called again after it (whether the core ends the run through
  % the error or counts it as a failed point until the output function stops the run).
  global TALMIR_TEST_CALLS TALMIR_TEST_FIRST_FAILURE
  sphere = @(x) sum((x - [1; 2]) .^ 2);
  tooManyIndices = @(x) sum((x - [1; 2]) .^ 2) + (x(1) > 0.5) * x(3);
  cases = {'misspelt variable in fun', @misspeltBeyond, [], struct(), ...
             'Octave:undefined-function', 'offfset'; ...
           'misspelt variable in a vectorized fun', @misspeltColumns, [], ...
             struct('UseVectorized', true), 'Octave:undefined-function', 'offfset'; ...
           'index out of bounds', tooManyIndices, [], struct(), 'Octave:index-out-of-bounds', ...
             'out of bound'; ...
           'misspelt variable in nonlcon', sphere, @misspeltConstraint, struct(), ...
             'Octave:undefined-function', 'radiuss'};
  if parallelAvailable('programmingErrorsEndTheRunWithTheUsersError')
    cases(end + 1, :) = {'misspelt variable in fun, UseParallel', @misspeltBeyond, [], ...
                         struct('UseParallel', 2), 'Octave:undefined-function', 'offfset'};
  end
  for i = 1:rows(cases)
    label = cases{i, 1};
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_FIRST_FAILURE = [];
    opts = cases{i, 4};
    opts.Display = 'off';
    try
      talmir(cases{i, 2}, [0; 0], [], [], [], [], [], [], cases{i, 3}, opts);
      error('%s: no error', label);
    catch err
      assert(strcmp(err.identifier, cases{i, 5}), '%s: %s (%s)', label, err.identifier, err.message);
      assertContains(err.message, cases{i, 6}, label);
    end
    % The worker processes count their calls in their own memory.
    parallel = isfield(opts, 'UseParallel');
    assert(parallel || isempty(TALMIR_TEST_FIRST_FAILURE) || ...
           TALMIR_TEST_CALLS == TALMIR_TEST_FIRST_FAILURE, ...
           '%s: %d calls after the programming error', label, ...
           TALMIR_TEST_CALLS - TALMIR_TEST_FIRST_FAILURE);
  end
  % ProgrammingErrors 'fail': they are failed points, as any other error.
  TALMIR_TEST_CALLS = 0;
  opts = struct('Display', 'off', 'ProgrammingErrors', 'fail');
  [x, ~, ~, output] = talmir(@misspeltBeyond, [0; 0], [], [], [], [], [], [], [], opts);
  assert(output.failedCount > 0 && all(isfinite(x)), '''fail'': %d failures', output.failedCount);
  assertError(@() talmir(@misspeltBeyond, [0; 0], [], [], [], [], [], [], [], ...
                         struct('ProgrammingErrors', 'warn')), 'talmir:badOption', '''warn''');
end

function failuresAreCountedAndQuoted()
  % Failures were counted nowhere: fun failing from its 4th call on ended with exit flag -4
  % "the model could not be improved" after 93 failures neither counted nor quoted. Each
  % case: output.failedCount is the number of failed calls, and output.message, the summary
  % line (Display 'final') and Display 'iter' quote the last error. A failure region (errors
  % beyond a surface: x1 > 1.4 for quarticOutside, x1 > 0.8 for nonlcon) is still solved.
  global TALMIR_TEST_CALLS TALMIR_TEST_POINTS
  sphere = @(x) sum((x - [1; 2]) .^ 2);
  cases = {'fun failing from its 4th call on', @failsFromTheFourthCall, [], [0; 0], ...
             'fun', 'license server not reachable', false; ...
           'a misspelt variable, ProgrammingErrors fail', @misspeltBeyond, [], [0; 0], ...
             'fun', '''offfset'' undefined', false; ...
           'a failure region of fun', @quarticOutside, [], zeros(5, 1), 'fun', ...
             'quarticOutside: no value at x(1) = ', true; ...
           'a failure region of nonlcon', @(x) sum((x - [0.5; 1]) .^ 2), @failsBeyond, [0.75; 0], ...
             'nonlcon', 'no value beyond x1 = 0.8', true};
  for i = 1:rows(cases)
    label = cases{i, 1};
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_POINTS = zeros(0, numel(cases{i, 4}));
    opts = struct('Display', 'final', 'ProgrammingErrors', 'fail');
    text = evalc(['[x, ~, exitflag, output] = talmir(cases{i, 2}, cases{i, 4}, [], [], [], [], ', ...
                  '[], [], cases{i, 3}, opts);']);
    if strcmp(cases{i, 5}, 'fun')
      failed = sum(output.trace(:, end) ~= 0);
      quoted = sprintf('%d of the %d evaluations of fun failed; the last error: ', failed, ...
                       output.funcCount);
    else
      failed = output.failedCount;
      quoted = sprintf('%d of the %d calls of nonlcon failed; the last error: ', failed, ...
                       output.nonlconCount);
    end
    assert(failed > 0 && output.failedCount == failed, '%s: failedCount %d, %d failed', label, ...
           output.failedCount, failed);
    assertContains(output.message, [quoted, cases{i, 6}], label);
    assertContains(text, output.message, [label, ': the summary line']);
    if cases{i, 7}
      assert(exitflag == 1, '%s: exitflag %d (%s)', label, exitflag, output.message);
    end
  end
  % Display 'iter' tells each failure when it happens.
  TALMIR_TEST_CALLS = 0;
  text = evalc(['talmir(@failsFromTheFourthCall, [0; 0], [], [], [], [], [], [], [], ', ...
                'struct(''Display'', ''iter'', ''MaxFunctionEvaluations'', 8));']);
  assert(numel(strfind(text, 'talmir: fun failed: license server not reachable')) == 5, ...
         'Display iter: "%s"', text);
end

function [c, ceq] = failsBeyond(x)
  if x(1) > 0.8
    error('failsBeyond:out', 'no value beyond x1 = 0.8');
  end
  c = x(1)^2 + x(2)^2 - 1;
  ceq = [];
end

function nonlconThatChangesItsSizeIsAnError()
  % nonlcon that returned another number of values c or ceq than at x0 gave exit flag -2
  % "constraint violation Inf", or for c a wrong answer with exit flag 1 ((0.3, 0.954)
  % instead of (0.707, 0.707)). It is an error that names nonlcon and both sizes, and
  % nonlcon is not called after it.
  global TALMIR_TEST_CALLS TALMIR_TEST_FIRST_FAILURE
  sphere = @(x) sum((x - [1; 1]) .^ 2);
  cases = {'c', @growingC, '2 value(s) c at x = ', 'returned 1 at the start point'; ...
           'ceq', @growingCeq, '0 value(s) ceq at x = ', 'returned 1 at the start point'};
  for i = 1:rows(cases)
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_FIRST_FAILURE = [];
    try
      talmir(sphere, [0; 0], [], [], [], [], [], [], cases{i, 2}, struct('Display', 'off'));
      error('%s: no error', cases{i, 1});
    catch err
      assert(strcmp(err.identifier, 'talmir:nonlconChangedSize'), '%s: %s (%s)', cases{i, 1}, ...
             err.identifier, err.message);
      assertContains(err.message, ['nonlcon returned ', cases{i, 3}], cases{i, 1});
      assertContains(err.message, cases{i, 4}, cases{i, 1});
    end
    assert(TALMIR_TEST_CALLS == TALMIR_TEST_FIRST_FAILURE, '%s: %d calls after the change', ...
           cases{i, 1}, TALMIR_TEST_CALLS - TALMIR_TEST_FIRST_FAILURE);
  end
end

function [c, ceq] = growingC(x)
  [c, ceq] = changingSizes(x, x(1)^2 + x(2)^2 - 1, 0.5, [0; 0], []);
end

function [c, ceq] = growingCeq(x)
  [c, ceq] = changingSizes(x, [], 0.3, x(1) - x(2), []);
end

function [c, ceq] = changingSizes(x, c, beyond, extra, ceq)
  % c (and one ceq extra) as given up to x1 = beyond; c gets one more value beyond, or the
  % equality disappears.
  global TALMIR_TEST_CALLS TALMIR_TEST_FIRST_FAILURE
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  if isempty(c)
    ceq = extra;
    c = [];
  end
  if x(1) > beyond
    if isempty(TALMIR_TEST_FIRST_FAILURE)
      TALMIR_TEST_FIRST_FAILURE = TALMIR_TEST_CALLS;
    end
    if isempty(ceq)
      c = [c; c];
    else
      ceq = [];
    end
  end
end

function workersThatLackTheSessionsSettingsEndTheRun()
  % Settings kept in a global variable are empty in the worker processes of UseParallel:
  % 186 of 187 evaluations failed there and the run ended with exit flag -4 and no word of
  % it. Every point of the first batch fails in the workers and the first gives a value
  % here: the run ends with talmir:parallelFailed, which quotes the workers' error.
  global TALMIR_TEST_SETTINGS
  if ~parallelAvailable('workersThatLackTheSessionsSettingsEndTheRun')
    return;
  end
  TALMIR_TEST_SETTINGS = struct('center', [1; 2]);
  clearSettings = onCleanup(@() clearGlobal());
  try
    talmir(@globalSettingsObjective, [0; 0], [], [], [], [], [], [], [], ...
           struct('Display', 'off', 'UseParallel', 2));
    error('no error');
  catch err
    assert(strcmp(err.identifier, 'talmir:parallelFailed'), '%s (%s)', err.identifier, err.message);
    assertContains(err.message, 'matrix cannot be indexed with .', 'the workers'' error');
  end
  % A batch that fails wholly because fun fails there, in the session too, is a failure
  % region: its first point is evaluated once more here (counted in funcCount), and the run
  % goes on.
  [~, ~, ~, output] = talmir(@failsAwayFromOrigin, [0; 0], [], [], [], [], [], [], [], ...
                             struct('Display', 'off', 'UseParallel', 2));
  assert(output.funcCount > rows(output.trace) && output.failedCount == rows(output.trace) - 1, ...
         'funcCount %d, failedCount %d, %d trace lines', output.funcCount, output.failedCount, ...
         rows(output.trace));
  assertContains(output.message, 'no value away from the origin', 'the failure region');
end

function clearGlobal()
  global TALMIR_TEST_SETTINGS
  TALMIR_TEST_SETTINGS = [];
end
