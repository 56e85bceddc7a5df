function cases = test_rescaling()
% Rescaling modes 0 (p.scalingFactor = []), 1 (automatic, no p.scalingFactor) and 2 (given
% factors): the optimizer works on y = x ./ s, the results are in the user's coordinates.
  cases = {@everyModeReturnsTheSolutionInTheUsersCoordinates};
end

function everyModeReturnsTheSolutionInTheUsersCoordinates()
  kRounding = 1e-12;          % x = s .* (x ./ s) up to rounding
  kSolutionTolerance = 1e-5;  % rhoend 1e-6 in scaled units, factors up to 20
  global TALMIR_TEST_CALLS
  x0 = [9; -19];
  rhoStart = 0.1;
  % mode, p.scalingFactor (absent when 'none'), factors s the first model must show
  modes = {
    0, [],      [1; 1]
    1, 'none',  abs(x0) + 1
    2, [5; 4],  [5; 4]
  };
  for k = 1:rows(modes)
    p = struct('xstart', x0, 'f', 'countedScaledSphere');
    if ~ischar(modes{k, 2})
      p.scalingFactor = modes{k, 2};
    end
    s = modes{k, 3};
    TALMIR_TEST_CALLS = 0;
    [text, xo, vo, lambdao, trace] = runTalmir(4, rhoStart, 1e-6, 1000, p);
    what = sprintf('mode %d', modes{k, 1});

    assert(isequal(size(xo), [2 1]), '%s: no solution:\n%s', what, text);
    assert(max(abs(xo - [10; -20])) < kSolutionTolerance, '%s: wrong solution %s', what, ...
           mat2str(xo', 10));
    assert(vo == scaledSphere(xo), '%s: vo is not f(xo)', what);
    assert(isequal(size(lambdao), [0 0]), '%s: lambdao is not 0 by 0', what);
    assert(rows(trace) == TALMIR_TEST_CALLS, '%s: %d trace lines for %d evaluations', what, ...
           rows(trace), TALMIR_TEST_CALLS);
    % The trace holds the points the objective saw, with their values.
    for i = 1:rows(trace)
      assert(trace(i, 3) == scaledSphere(trace(i, 1:2)'), '%s: trace line %d', what, i);
    end
    % The first model samples x0 + rhostart * s_i * e_i.
    assert(max(abs(trace(1, 1:2)' - x0)) < kRounding * max(abs(x0)), '%s: start point', what);
    steps = trace(2:3, 1:2) - [x0'; x0'];
    assert(max(max(abs(steps - diag(rhoStart * s)))) < kRounding * max(abs(x0)), ...
           '%s: first sites %s, expected steps %s', what, mat2str(steps), mat2str(rhoStart * s'));
  end
end
