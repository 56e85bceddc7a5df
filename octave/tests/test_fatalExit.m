function cases = test_fatalExit()
% A fatal exit of the optimizer ends the call with its messages and empty results; the next
% call works normally.
  cases = {@failedStartEndsTheCallAndTheNextCallWorks, @problemWithoutFeasiblePointEndsThroughTheFatalExit};
end

function checkNextCallWorks(what)
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  [text, xo, vo] = runTalmir(2, 1, 1e-6, 200, sphereProblem(2));
  assert(isequal(size(xo), [2 1]) && max(abs(xo - [1; 2])) < kSolutionTolerance, ...
         'the call after %s failed:\n%s', what, text);
end

function failedStartEndsTheCallAndTheNextCallWorks()
  texts = talmirTexts();
  unableToStart = sprintf(['Unable to start.\nEvaluation of the Obj. Funct. at the feasible ', ...
                           'starting point has failed.\nFeasible starting point is:\n']);
  % An objective without a value, one that raises an error, and the same inside the
  % rescaling wrapper (given factors, then automatic factors).
  problems = {
    struct('xstart', [1; 1], 'f', 'alwaysFails', 'scalingFactor', [])
    struct('xstart', [1; 1], 'f', @(x) error('license server not reachable'), 'scalingFactor', [])
    struct('xstart', [1; 1], 'f', @alwaysFails, 'scalingFactor', [2; 3])
    struct('xstart', [1; 1], 'f', 'alwaysFails')
  };
  for k = 1:numel(problems)
    what = sprintf('failed start %d', k);
    [text, results{1:4}] = runTalmir(4, 0.1, 1e-3, 100, problems{k});
    assertContains(text, unableToStart, what);
    assert(strcmp(text(end - numel(texts.fatalExit255) + 1:end), texts.fatalExit255), ...
           '%s: the call does not end with the fatal-exit text:\n%s', what, text);
    % The user's own error, named and quoted, just before the fixed fatal-exit text.
    messages = {'alwaysFails: no value anywhere', 'license server not reachable'};
    userError = sprintf('TALMIR ERROR: the objective function p.f raised an error: %s.\n', ...
                        messages{1 + (k == 2)});
    assert(strcmp(text(end - numel(texts.fatalExit255) - numel(userError) + 1:end), ...
                  [userError texts.fatalExit255]), ...
           '%s: the user''s error is not quoted before the fatal-exit text:\n%s', what, text);
    assertEmptyResults(results, 4, what);
    checkNextCallWorks(what);
  end
end

function problemWithoutFeasiblePointEndsThroughTheFatalExit()
  % x1 >= 1 and -x1 >= 0 (p.a x >= p.b): no point is feasible. The restoration of the start
  % point gives up after its cycles with the largest violation, and the fatal exit leaves the
  % session as usable as any other.
  texts = talmirTexts();
  p = sphereProblem(2);
  p.a = [1 0; -1 0];
  p.b = [1; 0];
  [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
  assertContains(text, sprintf('Feasibility restoration phase 1/2.\n'), 'no feasible point');
  assert(~isempty(regexp(text, 'unable to start \(violation=[0-9.e+-]+\)\.\n', 'once')), ...
         'no feasible point: the message of the restoration is missing:\n%s', text);
  assertContains(text, texts.fatalExit255, 'no feasible point');
  assertEmptyResults(results, 4, 'no feasible point');
  checkNextCallWorks('a problem without a feasible point');
end
