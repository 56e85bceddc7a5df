function cases = test_programmingErrors()
% The user's programming errors through the MEX file: an error whose identifier only a
% programming error raises (undefined function or variable, wrong number of arguments, index
% out of bounds, bad subscript, sizes that do not agree) ends the run at once and is raised
% in the caller with the user's identifier and message, the function named; nothing is
% assigned and the session stays usable. p.programmingErrors = 'fail' makes them failed
% evaluations, as any other error is.
  cases = {@programmingErrorsEndTheRunWithTheUsersError, ...
           @programmingErrorsCanBeFailedEvaluations};
end

% Each source: its name, the problem, the identifier and the label of the function, and the
% function with inputs at which it fails: the user's message is that of this direct call.
function sources = programmingErrorSources()
  base = struct('xstart', [0; 0], 'scalingFactor', [], 'display', 'off');
  f = @(x) countedSphere(x);
  withC = @(c) setfield(setfield(setfield(base, 'f', f), 'nNLConstraints', 1), 'c', c);
  undefinedC = @(g, J, x) x(1) + undefinedOffset;
  undefinedCeq = @(g, J, x) x(1) + undefinedOffset;
  batch = @(X) sum(X .^ 2, 1) + undefinedOffset;
  % The constraint raises from its 5th call on: at the start (infeasible: x1 >= 1 is
  % violated at 0), every call comes from the nested runs of the restoration.
  nested = @(g, J, x) failingFromCall(x, 5);
  sources = {
    'misspelt variable mid-run', setfield(base, 'f', 'misspeltObjective'), ...
      'Octave:undefined-function', 'the objective function p.f', {@misspeltObjective, [2; 0]}
    'too many inputs', setfield(base, 'f', @(x) shiftedSphere(x, 2)), ...
      'Octave:invalid-fun-call', 'the objective function p.f', {@shiftedSphere, [0; 0], 2}
    'index out of bounds', setfield(base, 'f', @indexThird), ...
      'Octave:index-out-of-bounds', 'the objective function p.f', {@indexThird, [0; 0]}
    'bad subscript', setfield(base, 'f', @indexZeroth), ...
      'Octave:invalid-index', 'the objective function p.f', {@indexZeroth, [0; 0]}
    'sizes that do not agree', setfield(base, 'f', @multiplyRows), ...
      'Octave:nonconformant-args', 'the objective function p.f', {@multiplyRows, [0; 0]}
    'p.c', withC(undefinedC), 'Octave:undefined-function', ...
      'the constraint function p.c (constraint 1)', {undefinedC, 0, 1, [0; 0]}
    'p.ceq', setfield(setfield(setfield(base, 'f', f), 'nNLEqualities', 1), 'ceq', undefinedCeq), ...
      'Octave:undefined-function', 'the equality function p.ceq (equality 1)', ...
      {undefinedCeq, 0, 1, [0; 0]}
    'vectorized p.f', setfield(setfield(base, 'f', batch), 'vectorized', true), ...
      'Octave:undefined-function', 'the objective function p.f', {batch, [0; 0]}
    'inside a nested run', withC(nested), 'Octave:undefined-function', ...
      'the constraint function p.c (constraint 1)', {@failingFromCall, [0; 0], -Inf}
  };
end

function programmingErrorsEndTheRunWithTheUsersError()
  global TALMIR_TEST_CALLS TALMIR_TEST_CONSTRAINT_CALLS
  sources = programmingErrorSources();
  for k = 1:rows(sources)
    [what, p, identifier, label, direct] = sources{k, :};
    try
      direct{1}(direct{2:end});
      error('the direct call of case %s raised nothing', what);
    catch userError
    end
    assert(strcmp(userError.identifier, identifier), '%s: the code raises %s', what, ...
           userError.identifier);
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_CONSTRAINT_CALLS = 0;
    xo = 'unassigned';
    raised = [];
    try
      [xo, vo] = matlabTalmir(1, 1e-6, 300, p);
    catch raised
    end
    assert(~isempty(raised), '%s: no error raised', what);
    assert(strcmp(raised.identifier, identifier), '%s: identifier "%s"', what, raised.identifier);
    expected = sprintf('TALMIR ERROR: %s raised an error: %s', label, userError.message);
    assert(strcmp(raised.message, expected), '%s: message "%s" instead of "%s"', what, ...
           raised.message, expected);
    assert(strcmp(xo, 'unassigned') && ~exist('vo', 'var'), '%s: results were assigned', what);
    if strcmp(what, 'inside a nested run')
      assert(TALMIR_TEST_CALLS == 0 && TALMIR_TEST_CONSTRAINT_CALLS >= 5, ...
             '%s: %d calls of p.f, %d of p.c', what, TALMIR_TEST_CALLS, ...
             TALMIR_TEST_CONSTRAINT_CALLS);
    end
    % The session goes on.
    xo = matlabTalmir(1, 1e-6, 300, struct('xstart', [0; 0], 'f', 'shiftedSphere', ...
                                           'scalingFactor', [], 'display', 'off'));
    assert(norm(xo - [1; 2]) < 1e-6, '%s: the next call failed', what);
  end
end

function programmingErrorsCanBeFailedEvaluations()
  % With 'fail' the run goes on around them, as before; each failure is a line of the trace.
  global TALMIR_TEST_CALLS TALMIR_TEST_CONSTRAINT_CALLS
  sources = programmingErrorSources();
  for k = 1:rows(sources)
    [what, p, ~, label] = sources{k, :};
    p.programmingErrors = 'fail';
    p.display = 'final';
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_CONSTRAINT_CALLS = 0;
    [text, xo, ~, ~, trace] = runTalmir(4, 1, 1e-6, 300, p);
    if isempty(xo)
      % The start itself fails: the fatal exit quotes the function.
      assertContains(text, ['TALMIR ERROR: ' label ' raised an error: '], what);
    else
      assertContains(text, sprintf('TALMIR: %d of %d evaluations failed; the last failure: %s raised an error: ', ...
                                   sum(trace(:, end) ~= 0), rows(trace), label), what);
    end
  end
  % The misspelt variable: the run ends at a point with x1 <= 1.5, f - f* = 0.25.
  p = sources{1, 2};
  p.programmingErrors = 'fail';
  xo = matlabTalmir(1, 1e-6, 300, p);
  assert(xo(1) <= 1.5, 'the run passed the misspelt branch');
end

function v = indexThird(x)
  v = x(3);
end

function v = indexZeroth(x)
  v = x(0);
end

function v = multiplyRows(x)
  v = x' * [1 2 3];
end

function c = failingFromCall(x, first)
  global TALMIR_TEST_CONSTRAINT_CALLS
  TALMIR_TEST_CONSTRAINT_CALLS = TALMIR_TEST_CONSTRAINT_CALLS + 1;
  if TALMIR_TEST_CONSTRAINT_CALLS >= first
    c = x(1) - 1 + undefinedOffset;
  end
  c = x(1) - 1;
end
