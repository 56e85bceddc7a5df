function cases = test_fatalExit()
% A fatal exit of the optimizer ends the call with its messages and empty results; the next
% call works normally.
  cases = {@failedStartEndsTheCallAndTheNextCallWorks, @boundedProblemEndsThroughTheFatalExit};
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
  % An objective without a value, a name that is no function, and the same inside the
  % rescaling wrapper (given factors, then automatic factors).
  problems = {
    struct('xstart', [1; 1], 'f', 'alwaysFails', 'scalingFactor', [])
    struct('xstart', [1; 1], 'f', 'noSuchObjectiveFunction', 'scalingFactor', [])
    struct('xstart', [1; 1], 'f', @alwaysFails, 'scalingFactor', [2; 3])
    struct('xstart', [1; 1], 'f', 'alwaysFails')
  };
  for k = 1:numel(problems)
    what = sprintf('failed start %d', k);
    [text, results{1:4}] = runTalmir(4, 0.1, 1e-3, 100, problems{k});
    assertContains(text, unableToStart, what);
    assert(strcmp(text(end - numel(texts.fatalExit255) + 1:end), texts.fatalExit255), ...
           '%s: the call does not end with the fatal-exit text:\n%s', what, text);
    assertEmptyResults(results, 4, what);
    checkNextCallWorks(what);
  end
end

function boundedProblemEndsThroughTheFatalExit()
  % The constrained step is not part of this release: finite bounds end the run through
  % the fatal exit, which must leave the session as usable as any other fatal exit.
  texts = talmirTexts();
  p = sphereProblem(2);
  p.bl = [-5; -5];
  p.bu = [5; 5];
  [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
  assertContains(text, texts.fatalExit255, 'bounded problem');
  assertEmptyResults(results, 4, 'bounded problem');
  checkNextCallWorks('a bounded problem');
end
