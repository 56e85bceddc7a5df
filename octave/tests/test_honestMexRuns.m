function cases = test_honestMexRuns()
% Honest runs through the MEX file: the real reason a run ended (output function, summary
% line, the messages of a failed call at display 'final'), the user's own error named and
% quoted, and the problems refused before any evaluation.
  cases = {@earlyEndsSayTheirReason, @userErrorsAreNamedAndQuoted, ...
           @problemsAreRefusedBeforeAnyEvaluation, @unknownFieldsGetOneWarning, ...
           @edgeOfAFailureRegionIsFoundAsABound, @countsAreThoseOfThePointsEvaluated};
end

function earlyEndsSayTheirReason()
  global TALMIR_TEST_REPORTS TALMIR_TEST_CALLS
  cases = {'everywhere', 'failures', 'stopped early: the evaluations kept failing', ...
           'The evaluations keep failing: the last '
           'offAxis', 'unimprovable', 'stopped early: the model could not be improved', ...
           'Unable to improve the model: the evaluation of the Obj. Funct. failed at 21 points'};
  for k = 1:rows(cases)
    what = sprintf('failing %s', cases{k, 1});
    % The full design of 6 points first: the failures begin after it (failingAfter).
    p = struct('xstart', [0; 0], 'f', @(x) failingAfter(x, cases{k, 1}), 'scalingFactor', [], ...
               'display', 'final', 'outputFcn', @recordingOutput, 'initialPoints', 'full');
    TALMIR_TEST_REPORTS = {};
    TALMIR_TEST_CALLS = 0;
    [text, xo, vo] = runTalmir(2, 1, 1e-6, 0, p);
    done = TALMIR_TEST_REPORTS{end};
    assert(strcmp(done.state, 'done') && strcmp(done.values.reason, cases{k, 2}), ...
           '%s: the done call says "%s"', what, done.values.reason);
    assert(done.values.stepsize > 1e-6, '%s: rho %g', what, done.values.stepsize);
    assertContains(text, cases{k, 4}, what);
    assertContains(text, sprintf('%d evaluations', TALMIR_TEST_CALLS), what);
    assertContains(text, cases{k, 3}, what);
    assert(isempty(strfind(text, 'rho reached rhoend')), '%s: printed "%s"', what, text);
    % The message comes before the summary line, which ends the text.
    assert(strfind(text, cases{k, 4}) < strfind(text, 'TALMIR: f='), '%s: order', what);
    assert(numel(xo) == 2 && vo == (xo(1) - 1000)^2 + xo(2)^2, '%s: results', what);
  end
end

function userErrorsAreNamedAndQuoted()
  global TALMIR_TEST_CALLS
  fixedText = 'ERROR: Unexpected exit of TALMIR (exit code=255).';
  counted = @(x) countedValue(x);
  cases = {
    % the objective raises, at the start
    struct('xstart', [1; 1], 'f', @(x) error('license server not reachable'), 'scalingFactor', []), ...
      'TALMIR ERROR: the objective function p.f raised an error: license server not reachable.'
    % the objective returns two values
    struct('xstart', [1; 1], 'f', @(x) [1; 2], 'scalingFactor', []), ...
      ['TALMIR ERROR: the objective function p.f returned a 2-by-1 double array instead of ' ...
       'a real, finite numeric scalar.']
    % the constraint function raises: p.f is never called
    struct('xstart', [1; 1], 'f', counted, 'scalingFactor', [], 'nNLConstraints', 2, ...
           'c', @(g, J, x) constraintFailingAt(J, 2)), ...
      ['TALMIR ERROR: the constraint function p.c (constraint 2) raised an error: license ' ...
       'server not reachable.']
    % the constraint function returns a string
    struct('xstart', [1; 1], 'f', counted, 'scalingFactor', [], 'nNLConstraints', 1, ...
           'c', @(g, J, x) 'ok'), ...
      ['TALMIR ERROR: the constraint function p.c (constraint 1) returned a 1-by-2 char ' ...
       'array instead of a real, finite numeric scalar.']
  };
  for k = 1:rows(cases)
    what = sprintf('case %d', k);
    TALMIR_TEST_CALLS = 0;
    [text, xo] = runTalmir(1, 0.1, 1e-3, 100, cases{k, 1});
    assert(isempty(xo), '%s: results', what);
    where = strfind(text, cases{k, 2});
    fixed = strfind(text, fixedText);
    assert(~isempty(where) && ~isempty(fixed) && where(1) < fixed(1), ...
           '%s: "%s" not found before the fatal-exit text in "%s"', what, cases{k, 2}, text);
    if isfield(cases{k, 1}, 'c')
      assert(TALMIR_TEST_CALLS == 0, '%s: p.f called %d times', what, TALMIR_TEST_CALLS);
      assert(isempty(strfind(text, 'Obj. Funct.')), '%s: blames the objective: "%s"', what, text);
      assertContains(text, 'Evaluation of the non-linear constraint', what);
    end
    % The same failure at display 'final': the messages, then the end.
    p = cases{k, 1};
    p.display = 'final';
    text = runTalmir(1, 0.1, 1e-3, 100, p);
    assertContains(text, cases{k, 2}, [what ' (final)']);
    assertContains(text, 'Unable to start.', [what ' (final)']);
  end
end

function v = countedValue(x)
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  v = sum(x .^ 2);
end

function c = constraintFailingAt(J, failing)
  if J == failing
    error('license server not reachable');
  end
  c = 1;
end

function problemsAreRefusedBeforeAnyEvaluation()
  global TALMIR_TEST_CALLS
  base = struct('xstart', [1; 1], 'f', @(x) countedValue(x), 'scalingFactor', []);
  cases = {
    'bl', [0; 3], 'bu', [1; -0.57], ...
      'TALMIR ERROR: ''parameter.bl(2)'' (3) is above ''parameter.bu(2)'' (-0.57): no point satisfies the bounds.'
    'nNLConstraints', 1.5, 'c', @(g, J, x) 1, ...
      'TALMIR ERROR: ''parameter.nNLConstraints'' must be a whole number from 0 to 2147483647.'
    'f', 'shiftedSpher', 'display', 'iter', ...
      'TALMIR ERROR: ''parameter.f'' is ''shiftedSpher'', which names no function on the path.'
    'nNLConstraints', 1, 'c', 'noSuchConstraintFunction', ...
      'TALMIR ERROR: ''parameter.c'' is ''noSuchConstraintFunction'', which names no function on the path.'
    'outputFcn', 'noSuchOutputFunction', 'display', 'iter', ...
      'TALMIR ERROR: ''parameter.outputFcn'' is ''noSuchOutputFunction'', which names no function on the path.'
  };
  for k = 1:rows(cases)
    p = base;
    p.(cases{k, 1}) = cases{k, 2};
    p.(cases{k, 3}) = cases{k, 4};
    TALMIR_TEST_CALLS = 0;
    [text, xo] = runTalmir(1, 0.1, 1e-3, 100, p);
    what = sprintf('refused case %d', k);
    assert(isempty(xo) && TALMIR_TEST_CALLS == 0, '%s: ran (%d calls)', what, TALMIR_TEST_CALLS);
    assertContains(text, cases{k, 5}, what);
    assert(isempty(strfind(text, 'restoration')), '%s: "%s"', what, text);
  end
end

function unknownFieldsGetOneWarning()
  p = sphereProblem(2);
  p.maxFunEval = 10;
  p.Display = 'off';
  [text, xo] = runTalmir(1, 1, 1e-6, 0, p);
  assert(norm(xo - [1; 2]) < 1e-4, 'the run goes on');
  assertContains(text, ['TALMIR WARNING: ''parameter.maxFunEval'' is not a field that ' ...
                        'matlabTalmir reads; it is ignored (did you mean ''parameter.maxFunEvals''?).'], ...
                 'maxFunEval');
  assertContains(text, '''parameter.Display'' is not a field that matlabTalmir reads; it is ignored (did you mean ''parameter.display''?)', 'Display');
  assert(numel(strfind(text, 'TALMIR WARNING')) == 2, 'one line per field: "%s"', text);
  % The known fields draw no warning.
  text = runTalmir(1, 1, 1e-6, 0, sphereProblem(2));
  assert(isempty(strfind(text, 'WARNING')), 'known fields warned: "%s"', text);
end

function edgeOfAFailureRegionIsFoundAsABound()
  % NaN, an error, 1e300 or realmax beyond x1 = e: the minimiser on the edge, as with bu1 = e.
  cases = {[2; 2], 0.15, NaN, 0.1
           [2; 1], 1.5, 'error', 0.5
           [1; 1], 0.3, 1e300, 0.1
           [1; 1], 0.3, realmax, 0.1};
  for k = 1:rows(cases)
    [center, edge, outside, rhoStart] = cases{k, :};
    p = struct('xstart', [0; 0], 'f', @(x) edgeObjective(x, center, edge, outside), ...
               'scalingFactor', [], 'display', 'off');
    xo = matlabTalmir(rhoStart, 1e-6, 0, p);
    expected = [edge; center(2)];
    assert(xo(1) <= edge && norm(xo - expected, Inf) < 1e-3, ...
           'case %d: (%.6g, %.6g) instead of (%.6g, %.6g)', k, xo, expected);
  end
end

function countsAreThoseOfThePointsEvaluated()
  % A vectorized p.f that raises on every batch: its points are evaluated alone, and the
  % summary's count, the output function's funccount and the trace all count the points the
  % function evaluated.
  global TALMIR_TEST_CALLS TALMIR_TEST_REPORTS
  TALMIR_TEST_CALLS = 0;
  TALMIR_TEST_REPORTS = {};
  p = struct('xstart', [0; 0], 'f', 'raisingOnBatches', 'vectorized', true, ...
             'scalingFactor', [], 'display', 'final', 'outputFcn', @recordingOutput);
  [text, xo, vo, lambdao, trace] = runTalmir(4, 1, 1e-6, 0, p);
  assert(norm(xo - [1; 2]) < 1e-4, 'solution');
  assertContains(text, sprintf('after %d evaluations', TALMIR_TEST_CALLS), 'summary');
  assert(rows(trace) == TALMIR_TEST_CALLS, 'trace %d lines, %d points evaluated', ...
         rows(trace), TALMIR_TEST_CALLS);
  done = TALMIR_TEST_REPORTS{end};
  assert(done.values.funccount == TALMIR_TEST_CALLS, 'funccount %d, %d points evaluated', ...
         done.values.funccount, TALMIR_TEST_CALLS);
end
