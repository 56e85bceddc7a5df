function cases = test_batches()
% p.vectorized: the objective takes an n-by-k matrix of points and returns 1-by-k values
% (and flags); the sites of the first model come in batches; points that fail are flagged
% alone; the run is the one of the same objective called point by point.
  cases = {@vectorizedRunIsThePointByPointRun, @pointsOfABatchFailAlone, ...
           @vectorizedResultsOfTheWrongShapeAreRetriedPointByPoint, ...
           @fractionalFlagsOfABatchAreFailures, @vectorizedFieldIsCheckedAtTheEdge, ...
           @batchSizeRoundsThroughTheMex};
end

function p = batchProblem(f, x0)
  p.xstart = x0;
  p.f = f;
  p.scalingFactor = [];
end

function [trace, batches, text] = solve(p, rhoStart)
  global TALMIR_TEST_BATCHES
  TALMIR_TEST_BATCHES = [];
  [text, xo, ~, ~, trace] = runTalmir(4, rhoStart, 1e-6, 500, p);
  assert(isequal(size(xo), [numel(p.xstart) 1]), 'no solution:\n%s', text);
  batches = TALMIR_TEST_BATCHES;
end

function vectorizedRunIsThePointByPointRun()
  % No site of the first model fails from these starts with rho = 1.
  for x0 = {[1; 1], [0.5; -1; 2]}
    for design = {'n+1', 'full'}
      n = numel(x0{1});
      q = batchProblem('pointSphere', x0{1});
      q.initialPoints = design{1};
      [pointTrace, pointBatches] = solve(q, 1);
      p = batchProblem('batchSphere', x0{1});
      p.vectorized = true;
      p.initialPoints = design{1};
      [trace, batches] = solve(p, 1);
      assert(isequal(trace, pointTrace), 'n = %d, %s: the vectorized trace differs', n, design{1});
      % The start point, then one call for the n sites along the axes ('full': and one for
      % the second-order sites); every later point alone.
      if strcmp(design{1}, 'full')
        first = [1, n, (n + 1) * (n + 2) / 2 - n - 1];
      else
        first = [1, n];
      end
      assert(isequal(batches(1:numel(first)), first), ...
             'n = %d, %s: batches %s', n, design{1}, mat2str(batches));
      assert(all(batches(numel(first) + 1:end) == 1), 'a later point came in a batch');
      assert(sum(batches) == rows(trace) && numel(pointBatches) == rows(trace), ...
             'the calls do not match the trace');
    end
  end
end

function pointsOfABatchFailAlone()
  % x0 = (2, 2), rho = 2.5: the first-order sites are (4.5, 2), where the function raises an
  % error, and (2, 4.5), where it returns the flag 2. The call with both raises, so each is
  % evaluated alone: (4.5, 2) is flagged 1 with NaN, (2, 4.5) keeps its value and flag 2.
  p = batchProblem('batchSphere', [2; 2]);
  p.vectorized = true;
  [trace, batches] = solve(p, 2.5);
  assert(isequal(batches(1:5), [1, 2, 1, 1, 2]), 'batches %s', mat2str(batches));
  assert(isequaln(trace(2, :), [4.5, 2, NaN, 1]), 'site of the error %s', mat2str(trace(2, :)));
  assert(isequal(trace(3, :), [2, 4.5, shiftedSphere([2; 4.5]), 2]), ...
         'the other site lost its value or flag: %s', mat2str(trace(3, :)));
  % Both move to their mirror images at 0.7 of the distance, evaluated in one call.
  assert(isequal(trace(4:5, 1:2), [2 - 1.75, 2; 2, 2 - 1.75]), 'the failed sites did not move');
  pointTrace = solve(batchProblem('pointSphere', [2; 2]), 2.5);
  assert(isequaln(trace, pointTrace), 'the trace differs from the point-by-point run');
end

function vectorizedResultsOfTheWrongShapeAreRetriedPointByPoint()
  % A function that returns one value for the whole matrix is called again for each point.
  global TALMIR_TEST_BATCHES
  p = batchProblem(@(X) wrongShape(X), [1; 1]);
  p.vectorized = true;
  [trace, batches] = solve(p, 2);
  assert(isequal(batches(1:4), [1, 2, 1, 1]), 'batches %s', mat2str(batches));
  assert(all(trace(:, 4) == 0), 'a point was flagged');
end

function f = wrongShape(X)
  global TALMIR_TEST_BATCHES
  TALMIR_TEST_BATCHES(end + 1) = columns(X);
  f = sum(sum((X - (1:rows(X))').^2));
end

function fractionalFlagsOfABatchAreFailures()
  % x0 = (1, 1), rho = 2: the first-order site (3, 1) gets the flag 0.5, recorded as 1.
  p = batchProblem('fractionalFlags', [1; 1]);
  p.vectorized = true;
  [trace] = solve(p, 2);
  assert(isequal(trace(2, [1 2 4]), [3, 1, 1]), 'site (3, 1): %s', mat2str(trace(2, :)));
  assert(isequal(trace(:, 4) ~= 0, trace(:, 1) > 2.5), 'the flags are not those of x(1) > 2.5');
end

function vectorizedFieldIsCheckedAtTheEdge()
  for value = {'yes', [true true], 1i, {}}
    p = batchProblem('batchSphere', [1; 1]);
    p.vectorized = value{1};
    text = runTalmir(1, 2, 1e-6, 500, p);
    assertContains(text, ['TALMIR ERROR: ''parameter.vectorized'' must be true or false ' ...
                          '(a logical or numeric scalar).'], 'bad p.vectorized');
  end
end

function batchSizeRoundsThroughTheMex()
  % p.batchSize = 1 is the run without the field; 3 gives calls of at most 3 points after
  % the first model, inside the bounds, the failed points (flag 2 beyond x(2) = 4) flagged
  % in the trace, and the fifth output names the round (the call) of each line of the
  % trace; a run resumed from that trace calls nothing; a bad value is refused.
  global TALMIR_TEST_BATCHES
  base = batchProblem('batchSphere', [0.5; -1; 2]);
  base.vectorized = true;
  base.bl = [-1; -2; 0];
  base.bu = [3; 4.5; 2.5];
  [plain, plainBatches] = solve(base, 1);
  one = base;
  one.batchSize = 1;
  TALMIR_TEST_BATCHES = [];
  [~, ~, ~, ~, trace, rounds] = runTalmir(5, 1, 1e-6, 500, one);
  assert(isequal(trace, plain), 'p.batchSize = 1 changed the run');
  assert(isequal(accumarray(rounds, 1)', plainBatches), 'batchSize 1: the rounds are not the calls');
  three = base;
  three.batchSize = 3;
  TALMIR_TEST_BATCHES = [];
  [~, ~, ~, ~, trace, rounds] = runTalmir(5, 1, 1e-6, 500, three);
  batches = TALMIR_TEST_BATCHES;
  assert(columns(trace) == 5 && isequal(size(rounds), [rows(trace), 1]), 'trace %s, rounds %s', ...
         mat2str(size(trace)), mat2str(size(rounds)));
  assert(all(batches(3:end) <= 3) && any(batches(3:end) > 1), 'calls %s', mat2str(batches));
  assert(isequal(accumarray(rounds, 1)', batches), 'the rounds are not the calls');
  assert(all(all(bsxfun(@ge, trace(:, 1:3), base.bl') & bsxfun(@le, trace(:, 1:3), base.bu'))), ...
         'a point outside the bounds');
  assert(isequal(trace(:, 5) ~= 0, trace(:, 2) > 4), 'the failures are not the points beyond 4');
  % Resumed from that trace, the lines handed in are round 0 and nothing is called.
  resumed = three;
  resumed.initialTrace = trace;
  TALMIR_TEST_BATCHES = [];
  [~, ~, ~, ~, again, againRounds] = runTalmir(5, 1, 1e-6, 500, resumed);
  assert(isempty(TALMIR_TEST_BATCHES) && isequal(again, trace) && all(againRounds == 0), ...
         'the resumed run called p.f %d times', numel(TALMIR_TEST_BATCHES));
  for bad = {0, 1.5, 'a', [2 3]}
    wrong = base;
    wrong.batchSize = bad{1};
    text = runTalmir(4, 1, 1e-6, 500, wrong);
    assert(~isempty(strfind(text, 'batchSize')), 'p.batchSize = %s accepted', num2str(bad{1}));
  end
end
