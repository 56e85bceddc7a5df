function cases = test_hardProblems()
% Problems that push the method to its numerical limits, end to end: every point the user's
% function sees is finite, and the call returns its best point and the whole trace.
  cases = {@smallRhoReturnsTheSolutionWithFinitePointsOnly, ...
           @realmaxPenaltySolvesToTheBoundary, ...
           @objectiveFailingAfterSomeEvaluationsReturnsTheBestPoint};
end

function f = checkedCall(g, x)
% Counts the points that are not finite in the global TALMIR_TEST_NONFINITE.
  global TALMIR_TEST_NONFINITE
  if any(~isfinite(x))
    TALMIR_TEST_NONFINITE = TALMIR_TEST_NONFINITE + 1;
  end
  f = g(x);
end

function checkBestOfTrace(xo, vo, trace, what)
  ok = find(trace(:, end) == 0);
  [best, i] = min(trace(ok, end - 1));
  assert(vo == best, '%s: vo %g is not the best value %g of the trace', what, vo, best);
  assert(isequal(xo', trace(ok(i), 1:end - 2)), '%s: xo is not the best point', what);
end

function smallRhoReturnsTheSolutionWithFinitePointsOnly()
  % Regression: NaN points handed to the function, then a fatal exit with empty outputs.
  global TALMIR_TEST_NONFINITE
  freudensteinRoth = @(x) (-13 + x(1) + ((5 - x(2)) * x(2) - 2) * x(2))^2 + ...
                          (-29 + x(1) + ((x(2) + 1) * x(2) - 14) * x(2))^2;
  rosenbrock = @(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;
  % name, function, start, rhostart, rhoend, niter, minimiser, minimum, tolerance
  problems = {
    'Freudenstein-Roth', freudensteinRoth, [0.5; -2], 0.2, 1e-8, 300, [11.41277899; -0.8968052532], 48.98425367924, 1e-4
    'Rosenbrock rhoend 1e-12', rosenbrock, [-1.2; 1], 0.1, 1e-12, 0, [1; 1], 0, 1e-6
    'Rosenbrock rhoend 0', rosenbrock, [-1.2; 1], 0.1, 0, 0, [1; 1], 0, 1e-6
  };
  for k = 1:rows(problems)
    [what, g, x0, rhoStart, rhoEnd, niter, xStar, fStar, tolerance] = problems{k, :};
    TALMIR_TEST_NONFINITE = 0;
    p = struct('xstart', x0, 'f', @(x) checkedCall(g, x), 'scalingFactor', []);
    [text, xo, vo, lambdao, trace] = runTalmir(4, rhoStart, rhoEnd, niter, p);
    assert(TALMIR_TEST_NONFINITE == 0, '%s: %d points were not finite', what, ...
           TALMIR_TEST_NONFINITE);
    assert(isequal(size(xo), [2 1]), '%s: no solution:\n%s', what, text(max(1, end - 2000):end));
    assert(max(abs(xo - xStar)) < tolerance, '%s: xo = %s', what, mat2str(xo', 10));
    assert(abs(vo - fStar) < tolerance, '%s: vo = %.10g', what, vo);
    checkBestOfTrace(xo, vo, trace, what);
  end
end

function realmaxPenaltySolvesToTheBoundary()
  % Regression: realmax where the function cannot compute overflowed the model (272 of 533
  % evaluations at NaN points). Like the penalty 1e10, it must lead to the boundary x1 = 2.
  kBoundaryTolerance = 1e-5;
  for penalty = [1e10, 1e300, realmax]
    what = sprintf('penalty %g', penalty);
    p = struct('xstart', [0; 0], 'scalingFactor', [], ...
               'f', @(x) (x(1) > 2) * penalty + (x(1) <= 2) * ((x(1) - 3)^2 + 2 * (x(2) + 2)^2));
    [text, xo, vo, lambdao, trace] = runTalmir(4, 1, 1e-8, 0, p);
    assert(isequal(size(xo), [2 1]), '%s: no solution:\n%s', what, text(max(1, end - 2000):end));
    assert(all(isfinite(trace(:)) | trace(:) == realmax), '%s: non-finite trace entries', what);
    assert(abs(xo(1) - 2) < kBoundaryTolerance, '%s: xo = %s', what, mat2str(xo', 10));
    assert(vo < 1.2, '%s: vo = %g', what, vo);
  end
end

function objectiveFailingAfterSomeEvaluationsReturnsTheBestPoint()
  % Regression: an objective that starts failing everywhere (a licence server gone) made
  % the run end through the fatal exit with nothing returned, trace included.
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = 0;
  p = struct('xstart', [0; 0], 'scalingFactor', [], 'f', @failsAfterTwelve);
  [text, xo, vo, lambdao, trace] = runTalmir(4, 1, 1e-6, 0, p);
  assert(isequal(size(xo), [2 1]), 'no solution:\n%s', text(max(1, end - 2000):end));
  assert(rows(trace) == TALMIR_TEST_CALLS, '%d trace lines for %d calls', rows(trace), ...
         TALMIR_TEST_CALLS);
  assert(all(trace(13:end, end) == 1), 'the calls after the 12th are not recorded as failed');
  checkBestOfTrace(xo, vo, trace, 'failing objective');
  assertContains(text, 'The run stops at the best point found.', 'failing objective');
end

function [f, err] = failsAfterTwelve(x)
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  f = (x(1) - 1)^2 + 2 * (x(2) + 2)^2 + (x(1) - 1)^4;
  err = TALMIR_TEST_CALLS > 12;
end
