function cases = test_honestMexRuns()
% Honest runs through the MEX file: the real reason a run ended (output function, summary
% line, the messages of a failed call at display 'final'), the user's own error named and
% quoted, and the problems refused before any evaluation.
  cases = {@earlyEndsSayTheirReason, @userErrorsAreNamedAndQuoted, ...
           @constraintFaultsAtTheStartAreRefusedWithTheirText, ...
           @problemsAreRefusedBeforeAnyEvaluation, @unknownFieldsGetOneWarning, ...
           @edgeOfAFailureRegionIsFoundAsABound, @countsAreThoseOfThePointsEvaluated, ...
           @failedEvaluationsAreCountedAndTheLastQuoted};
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

function constraintFaultsAtTheStartAreRefusedWithTheirText()
  % A p.ceq that cannot be evaluated at the start gave 63 evaluations and the start back with
  % "the model could not be improved", its text never shown; it is refused at the start as
  % p.c is, before p.f is called, with the user's own text. A constraint that fails before
  % another succeeds at the same point keeps its text (it was cleared by the next call).
  global TALMIR_TEST_CALLS
  fixedText = 'ERROR: Unexpected exit of TALMIR (exit code=255).';
  eq = 'TALMIR ERROR: the equality function p.ceq (equality %d) ';
  base = struct('xstart', [1; 1], 'f', @(x) countedValue(x), 'scalingFactor', []);
  cases = {
    'ceq', 1, @(g, J, x) NaN, 'equality 1', [sprintf(eq, 1) 'returned nan instead of a real, finite numeric scalar.']
    'ceq', 1, @(g, J, x) 1 + 2i, 'equality 1', [sprintf(eq, 1) 'returned a complex 1-by-1 double array instead of a real, finite numeric scalar.']
    'ceq', 1, @(g, J, x) x, 'equality 1', [sprintf(eq, 1) 'returned a 2-by-1 double array instead of a real, finite numeric scalar.']
    'ceq', 2, @(g, J, x) constraintFailingAt(J, 1), 'equality 1', [sprintf(eq, 1) 'raised an error: license server not reachable.']
    'ceq', 2, @(g, J, x) constraintFailingAt(J, 2), 'equality 2', [sprintf(eq, 2) 'raised an error: license server not reachable.']
    'c',   2, @(g, J, x) constraintFailingAt(J, 1), 'constraint 1', ['TALMIR ERROR: the constraint function p.c (constraint 1) raised an error: license server not reachable.']
  };
  counts = struct('c', 'nNLConstraints', 'ceq', 'nNLEqualities');
  for k = 1:rows(cases)
    [field, count, fn, which, expected] = cases{k, :};
    what = sprintf('case %d (%s)', k, field);
    for display = {'iter', 'final'}
      p = base;
      p.(counts.(field)) = count;
      p.(field) = fn;
      p.display = display{1};
      TALMIR_TEST_CALLS = 0;
      [text, xo] = runTalmir(1, 0.1, 1e-3, 100, p);
      assert(isempty(xo) && TALMIR_TEST_CALLS == 0, '%s: results, or %d calls of p.f', what, ...
             TALMIR_TEST_CALLS);
      assertContains(text, expected, what);
      assertContains(text, sprintf(['Unable to start.\nEvaluation of the non-linear %s at the ' ...
                                    'starting point has failed.'], which), what);
      if strcmp(display{1}, 'iter')
        assert(strfind(text, expected) < strfind(text, fixedText), '%s: order', what);
      end
    end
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
    % A function without its count was ignored without a word.
    'ceq', @(g, J, x) x(1) - 0.5, 'display', 'iter', ...
      'TALMIR ERROR: ''parameter.ceq'' is given without ''parameter.nNLEqualities'': set ''parameter.nNLEqualities'' to the number of equalities it computes.'
    'c', @(g, J, x) x(1) - 0.5, 'display', 'iter', ...
      'TALMIR ERROR: ''parameter.c'' is given without ''parameter.nNLConstraints'': set ''parameter.nNLConstraints'' to the number of constraints it computes.'
    'programmingErrors', 'ignore', 'display', 'iter', ...
      'TALMIR ERROR: ''parameter.programmingErrors'' must be ''stop'' or ''fail''.'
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

function failedEvaluationsAreCountedAndTheLastQuoted()
  % Evaluations that failed were mentioned nowhere (21 failures of a misspelt variable and
  % exit at a wrong point, 93 failures of an objective failing from its 4th call on): the
  % closing lines say how many of the call's evaluations failed and quote the last failure,
  % at display 'iter' after the run's last line, at 'final' before the summary line. A run
  % without failures prints no such line.
  global TALMIR_TEST_CALLS
  raising = @(x) failingAfter(x, 'offAxis');
  line = 'TALMIR: %d of %d evaluations failed; the last failure: %s.';
  cases = {
    'p.f raises', struct('f', raising), ...
      'the objective function p.f raised an error: no value at this point'
    'p.f returns a flag', struct('f', 'sphereWithFlag', 'xstart', [1; 1], 'rho', 2), ...
      'the objective function p.f returned the error flag 2'
    'p.ceq raises after the start', struct('f', @(x) countedValue(x), 'xstart', [1; 1], ...
      'nNLEqualities', 1, 'ceq', @(g, J, x) equalityFailingBeyond(x)), ...
      'the equality function p.ceq (equality 1) raised an error: no equality beyond x1 = 1.5'
    'a misspelt variable, as failures', struct('f', 'misspeltObjective', ...
      'programmingErrors', 'fail'), ...
      'the objective function p.f raised an error: ''scael'' undefined'
  };
  for k = 1:rows(cases)
    for display = {'iter', 'final'}
      what = sprintf('%s (%s)', cases{k, 1}, display{1});
      p = struct('xstart', [0; 0], 'scalingFactor', [], 'display', display{1});
      extra = cases{k, 2};
      rho = 1;
      for name = fieldnames(extra)'
        if strcmp(name{1}, 'rho')
          rho = extra.rho;
        else
          p.(name{1}) = extra.(name{1});
        end
      end
      TALMIR_TEST_CALLS = 0;
      [text, xo, ~, ~, trace] = runTalmir(4, rho, 1e-6, 300, p);
      assert(numel(xo) == 2, '%s: no solution', what);
      failed = sum(trace(:, end) ~= 0);
      assert(failed > 0, '%s: no evaluation failed', what);
      calls = rows(trace);
      expected = sprintf(line, failed, calls, cases{k, 3});
      assertContains(text, expected(1:end - 1), what);
      where = strfind(text, sprintf(line(1:14), failed));
      if strcmp(display{1}, 'final')
        assert(where < strfind(text, 'TALMIR: f='), '%s: after the summary line', what);
      else
        last = strfind(text, 'rho=');
        assert(where > last(end), '%s: before the last line of the run', what);
      end
    end
  end
  % No failure, no line; the texts of a clean run stay as they were.
  text = runTalmir(1, 1, 1e-6, 0, setfield(sphereProblem(2), 'display', 'final'));
  assert(isempty(strfind(text, 'failed')), 'a clean run: "%s"', text);
end

function h = equalityFailingBeyond(x)
  if x(1) > 1.5
    error('no equality beyond x1 = 1.5');
  end
  h = x(1) + x(2) - 3;
end
