function cases = test_results()
% The four results: their shapes, what they hold, and how niter and a matrix start point
% are read.
  cases = {@resultsHoldTheSolutionAndOneTraceLinePerEvaluation, ...
           @fewerOutputsCreateOnlyThoseRequested, @niterIsTruncatedTowardZero, ...
           @matrixStartPointIsReadInColumnMajorOrder};
end

function resultsHoldTheSolutionAndOneTraceLinePerEvaluation()
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = 0;
  n = 3;
  p = sphereProblem(n);
  p.xstart = [0.5; -1; 2];
  p.f = 'countedSphere';
  [text, xo, vo, lambdao, trace] = runTalmir(4, 1, 1e-6, 500, p);

  assert(isequal(size(xo), [n 1]) && isa(xo, 'double'), 'xo is not %d by 1', n);
  assert(max(abs(xo - (1:n)')) < kSolutionTolerance, 'xo is not the solution');
  assert(isequal(size(vo), [1 1]) && vo == shiftedSphere(xo), 'vo is not f(xo)');
  assert(isequal(size(lambdao), [0 0]) && isa(lambdao, 'double'), ...
         'lambdao is not 0 by 0 without constraints');

  % One line per evaluation: the point, its value, the error flag; the start point first.
  assert(isequal(size(trace), [TALMIR_TEST_CALLS, n + 2]), ...
         'trace is %s for %d evaluations', mat2str(size(trace)), TALMIR_TEST_CALLS);
  assert(isequal(trace(1, 1:n), p.xstart'), 'trace does not start with the start point');
  for i = 1:rows(trace)
    assert(trace(i, n + 1) == shiftedSphere(trace(i, 1:n)'), 'trace line %d: wrong value', i);
  end
  assert(all(trace(:, n + 2) == 0), 'trace flags a successful evaluation');
  assert(vo == min(trace(:, n + 1)), 'vo is not the best value of the trace');
  assertContains(text, sprintf('NF=%d\n', TALMIR_TEST_CALLS), 'closing progress line');
end

function fewerOutputsCreateOnlyThoseRequested()
  p = sphereProblem(2);
  for nOutputs = 1:3
    results = cell(1, nOutputs);
    [text, results{:}] = runTalmir(nOutputs, 1, 1e-3, 200, p);
    assert(isequal(size(results{1}), [2 1]), 'xo with %d outputs', nOutputs);
    if nOutputs >= 2
      assert(isequal(size(results{2}), [1 1]), 'vo with %d outputs', nOutputs);
    end
    if nOutputs >= 3
      assert(isequal(size(results{3}), [0 0]), 'lambdao with %d outputs', nOutputs);
    end
  end
end

function niterIsTruncatedTowardZero()
  % niter = 2 makes exactly one step after the n+1 evaluations of the first set (the
  % default p.initialPoints = 'n+1'), or the (n+1)(n+2)/2 of the full design.
  p = sphereProblem(2);
  p.xstart = [3; -1];
  full = p;
  full.initialPoints = 'full';
  [~, ~, ~, ~, traceFull] = runTalmir(4, 1, 1e-6, 2, full);
  assert(rows(traceFull) == 6 + 1, 'niter = 2 made %d evaluations (full)', rows(traceFull));
  [~, ~, ~, ~, trace2] = runTalmir(4, 1, 1e-6, 2, p);
  assert(rows(trace2) == 3 + 1, 'niter = 2 made %d evaluations', rows(trace2));
  for niter = {2.9, int32(2), 2 + 1e-9}
    [~, ~, ~, ~, trace] = runTalmir(4, 1, 1e-6, niter{1}, p);
    assert(isequal(trace, trace2), 'niter = %g is not used as 2', double(niter{1}));
  end
  [~, ~, ~, ~, trace3] = runTalmir(4, 1, 1e-6, 3, p);
  assert(rows(trace3) > rows(trace2), 'niter = 3 made no more evaluations than niter = 2');
end

function matrixStartPointIsReadInColumnMajorOrder()
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  p = sphereProblem(4);
  p.xstart = [0.5 2.5; 1.5 3.5];
  [~, xo, ~, ~, trace] = runTalmir(4, 1, 1e-6, 500, p);
  assert(isequal(trace(1, 1:4), [0.5 1.5 2.5 3.5]), 'start point not read column by column');
  assert(isequal(size(xo), [4 1]), 'xo is not 4 by 1');
  assert(max(abs(xo - (1:4)')) < kSolutionTolerance, 'xo is not the solution');
end
