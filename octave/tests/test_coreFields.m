function cases = test_coreFields()
% The optional fields of p that the front relies on: p.maxFunEvals, p.outputFcn and
% p.display (absent, they change nothing), and p.initialPoints.
  cases = {@evaluationCapIsNeverExceeded, @fieldsThatAreNotReachedChangeNothing, ...
           @outputFunctionSeesEveryIterationAndStopsTheRun, @quietAndFinalDisplayModes, ...
           @badFieldValuesAreRefusedWithAMessage, @initialPointsChoosesTheFirstSet, ...
           @aSmallBudgetTakesStepsAndOneTheDesignSpendsIsSaid};
end

function evaluationCapIsNeverExceeded()
  % Caps below, at and inside the initial model (10 points for n = 3) and later in the run,
  % with every scaling mode: the user's function is called exactly cap times, and the
  % result is the best point of the trace.
  global TALMIR_TEST_CALLS
  scalings = {{}, {[]}, {[1; 2; 3]}};
  for cap = [1 4 10 11 25]
    for s = 1:numel(scalings)
      p = sphereProblem(3);
      p = rmfield(p, 'scalingFactor');
      if ~isempty(scalings{s})
        p.scalingFactor = scalings{s}{1};
      end
      p.f = 'countedSphere';
      p.maxFunEvals = cap;
      TALMIR_TEST_CALLS = 0;
      [text, xo, vo, lambdao, trace] = runTalmir(4, 0.1, 1e-8, 0, p);
      what = sprintf('cap %d, scaling case %d', cap, s);
      assert(TALMIR_TEST_CALLS == cap, '%s: %d calls', what, TALMIR_TEST_CALLS);
      assert(rows(trace) == cap, '%s: %d trace lines', what, rows(trace));
      [best, i] = min(trace(:, 4));
      assert(vo == best && isequal(xo, trace(i, 1:3)'), '%s: xo is not the best traced point', what);
      assert(isequal(size(lambdao), [0 0]), '%s: lambdao', what);
    end
  end
end

function fieldsThatAreNotReachedChangeNothing()
  % A cap that is never reached, display 'iter' and an output function that never stops
  % leave the printed text and every result as they are without the fields.
  global TALMIR_TEST_REPORTS
  p = sphereProblem(3);
  p.xstart = [0.5; -1; 2];
  [text0, x0, v0, l0, t0] = runTalmir(4, 1, 1e-6, 0, p);
  q = p;
  q.maxFunEvals = 100000;
  q.display = 'iter';
  TALMIR_TEST_REPORTS = {};
  q.outputFcn = @(x, values, state) recordingOutput(x, values, state);
  [text1, x1, v1, l1, t1] = runTalmir(4, 1, 1e-6, 0, q);
  assert(strcmp(text0, text1), 'the printed text changed');
  assert(isequal(x0, x1) && isequal(v0, v1) && isequal(l0, l1) && isequal(t0, t1), ...
         'the results changed');
  q.maxFunEvals = Inf;
  [text2, x2, v2, l2, t2] = runTalmir(4, 1, 1e-6, 0, q);
  assert(strcmp(text0, text2) && isequal(t0, t2), 'maxFunEvals = Inf changed the run');
end

function outputFunctionSeesEveryIterationAndStopsTheRun()
  global TALMIR_TEST_REPORTS TALMIR_TEST_CALLS
  p = sphereProblem(2);
  p.f = 'countedSphere';
  p.display = 'off';
  p.outputFcn = 'recordingOutput';
  TALMIR_TEST_REPORTS = {};
  TALMIR_TEST_CALLS = 0;
  [xo, vo, lambdao, trace] = matlabTalmir(1, 1e-6, 0, p);
  reports = [TALMIR_TEST_REPORTS{:}];
  states = {reports.state};
  field = @(name) cellfun(@(r) r.values.(name), TALMIR_TEST_REPORTS);
  assert(strcmp(states{1}, 'init') && strcmp(states{end}, 'done') && ...
         all(strcmp(states(2:end - 1), 'iter')), 'states: %s', strjoin(states, ' '));
  iterations = field('iteration');
  assert(isequal(iterations(1:end - 1), 0:numel(reports) - 2), 'iterations are not 0, 1, 2, ...');
  assert(iterations(end) == iterations(end - 1) + 1, 'done does not count the last pass');
  assert(isequal(field('funccount'), [reports.callsSoFar]), 'funccount is not the calls so far');
  assert(reports(1).values.funccount == 3, 'init comes after the 3 points of the initial set (n+1)');
  assert(strcmp(reports(end).values.reason, 'rhoend'), 'reason at done');
  assert(isequal(reports(end).x, xo) && reports(end).values.fval == vo, 'done is not at xo');
  assert(all(diff(field('fval')) <= 0) && all(diff(field('stepsize')) <= 0), ...
         'fval or stepsize grew');
  assert(all(field('constrviolation') == 0), 'violation without constraints');
  for r = reports
    assert(shiftedSphere(r.x) == r.values.fval, 'x and fval of a report disagree');
  end

  % Stopping at iteration 3: the run ends there cleanly with the best point so far.
  fullRun = TALMIR_TEST_CALLS;
  TALMIR_TEST_REPORTS = {};
  TALMIR_TEST_CALLS = 0;
  p.outputFcn = @(x, values, state) recordingOutput(x, values, state, 3);
  [xo, vo, lambdao, trace] = matlabTalmir(1, 1e-6, 0, p);
  reports = [TALMIR_TEST_REPORTS{:}];
  assert(numel(reports) == 5 && strcmp(reports(end).state, 'done'), ...
         '%d reports after a stop at iteration 3', numel(reports));
  assert(strcmp(reports(end).values.reason, 'outputfcn'), 'reason after the stop');
  assert(TALMIR_TEST_CALLS < fullRun && rows(trace) == TALMIR_TEST_CALLS, 'the run went on');
  assert(vo == min(trace(:, 3)) && isequal(reports(4).x, xo), 'xo is not the best point so far');
end

function quietAndFinalDisplayModes()
  p = sphereProblem(2);
  p.display = 'off';
  [text, xo] = runTalmir(1, 1, 1e-6, 0, p);
  assert(isempty(text) && numel(xo) == 2, 'display off printed "%s"', text);
  % Also a failure (a fatal exit at the start point) and a refused argument stay silent.
  p.f = 'alwaysFails';
  [text, xo] = runTalmir(1, 1, 1e-6, 0, p);
  assert(isempty(text) && isempty(xo), 'a failure printed "%s" with display off', text);
  [text, xo] = runTalmir(1, 1e-6, 1, 0, p);
  assert(isempty(text) && isempty(xo), 'a refused argument printed "%s"', text);

  p = sphereProblem(2);
  p.display = 'final';
  [text, xo, vo] = runTalmir(2, 1, 1e-6, 0, p);
  assert(~isempty(regexp(text, '^TALMIR: f=\S+ after \d+ evaluations and \d+ iterations, rho=1e-06: rho reached rhoend\.\n$', 'once')), ...
         'final printed "%s"', text);
  % A cap three calls short of what the run needs.
  [ignored, xo, vo, lambdao, trace] = runTalmir(4, 1, 1e-6, 0, p);
  cap = rows(trace) - 3;
  p.maxFunEvals = cap;
  text = runTalmir(1, 1, 1e-6, 0, p);
  assertContains(text, sprintf('after %d evaluations', cap), 'final after the cap');
  assertContains(text, 'evaluation limit reached', 'final after the cap');
  % A failed call shows its messages: the site's, the user's own error, the end.
  p.f = 'alwaysFails';
  text = runTalmir(1, 1, 1e-6, 0, p);
  expected = sprintf(['Unable to start.\nEvaluation of the Obj. Funct. at the feasible ', ...
                      'starting point has failed.\nTALMIR ERROR: the objective function p.f ', ...
                      'raised an error: alwaysFails: no value anywhere.\nTALMIR: the run ', ...
                      'ended through a fatal error (exit code=255).\n']);
  assert(strcmp(text, expected), 'final after a fatal exit printed "%s"', text);
end

function badFieldValuesAreRefusedWithAMessage()
  cases = {'maxFunEvals', 0, 'must be a whole number from 1 to 2147483647, or Inf'; ...
           'maxFunEvals', 2.5, 'must be a whole number from 1 to 2147483647, or Inf'; ...
           'maxFunEvals', 'ten', 'must be a whole number from 1 to 2147483647, or Inf'; ...
           'maxFunEvals', [3 4], 'must be a whole number from 1 to 2147483647, or Inf'; ...
           'outputFcn', 3, 'must be a function name (a character row) or a function handle'; ...
           'display', 'loud', 'must be ''iter'', ''final'' or ''off'''; ...
           'initialPoints', 'n+2', 'must be ''full'', ''n+1'' or ''2n+1'''; ...
           'initialPoints', 3, 'must be ''full'', ''n+1'' or ''2n+1'''};
  for i = 1:rows(cases)
    p = sphereProblem(2);
    p.(cases{i, 1}) = cases{i, 2};
    [text, xo] = runTalmir(1, 1, 1e-6, 0, p);
    assertContains(text, sprintf('TALMIR ERROR: ''parameter.%s'' %s.\n', cases{i, 1}, cases{i, 3}), ...
                   sprintf('case %d', i));
    assert(isempty(xo), 'case %d: xo not empty', i);
  end
end

function initialPointsChoosesTheFirstSet()
  % n = 5: 'full' evaluates the 21 points of the design before its first step, 'n+1' the 6
  % points x0 + {0, rho e_i} and then steps, '2n+1' the 11 points x0 + {0, +-rho e_i}. The
  % default is 'n+1', and every set reaches the minimiser of the sphere.
  p = sphereProblem(5);
  rho = 0.5;
  sets = {'full', 21; 'n+1', 6; '2n+1', 11};
  for i = 1:rows(sets)
    q = p;
    q.initialPoints = sets{i, 1};
    [text, xo, vo, lambdao, trace] = runTalmir(4, rho, 1e-6, 0, q);
    first = sets{i, 2};
    assert(rows(trace) > first, '%s: %d trace lines', sets{i, 1}, rows(trace));
    % The sites lie on the axes through x0 = 0, at distance rho (the full design also has
    % mixed sites); the point after them is a step, off the axes.
    sites = trace(2:first, 1:5);
    if ~strcmp(sets{i, 1}, 'full')
      assert(all(sum(sites ~= 0, 2) == 1) && all(abs(sum(sites, 2)) == rho), ...
             '%s: the sites are not x0 +- rho e_i', sets{i, 1});
      assert(sum(trace(first + 1, 1:5) ~= 0) > 1, '%s: no step after the sites', sets{i, 1});
    end
    assert(max(abs(xo - (1:5)')) < 1e-4, '%s: xo', sets{i, 1});
    traces{i} = trace;
  end
  [text, xo, vo, lambdao, trace] = runTalmir(4, rho, 1e-6, 0, p);
  assert(isequal(trace, traces{2}), 'the default is not ''n+1''');
  % The default of a constrained problem, by kind: bounds alone '2n+1', a non-linear
  % inequality 'n+1', a linear row 'full' (none of them active at the minimiser). The first
  % two are those sets' runs; the full design chosen by default ends its run as the first
  % phase does (an explicit 'full' keeps the end it always had), so there the default's
  % first set is compared: the 21 sites of the design and the step after them.
  bounded = setfield(setfield(p, 'bl', -10 * ones(5, 1)), 'bu', 10 * ones(5, 1));
  nonLinear = setfield(setfield(p, 'c', @(grad, j, x) 100 - sum(x.^2)), 'nNLConstraints', 1);
  linear = setfield(setfield(p, 'a', ones(1, 5)), 'b', -100);
  kinds = {'bounds', bounded, '2n+1', Inf; 'non-linear', nonLinear, 'n+1', Inf; ...
           'linear', linear, 'full', 22};
  for i = 1:rows(kinds)
    [text, xo, vo, lambdao, trace] = runTalmir(4, rho, 1e-6, 0, kinds{i, 2});
    q = kinds{i, 2};
    q.initialPoints = kinds{i, 3};
    [text, xo, vo, lambdao, chosen] = runTalmir(4, rho, 1e-6, 0, q);
    compared = min([kinds{i, 4}, rows(trace), rows(chosen)]);
    assert(rows(trace) >= min(kinds{i, 4}, rows(chosen)) && ...
           isequal(trace(1:compared, :), chosen(1:compared, :)), ...
           'the default with %s is not ''%s''', kinds{i, 1}, kinds{i, 3});
    if isinf(kinds{i, 4})
      assert(isequal(trace, chosen), 'the default with %s is not ''%s''', kinds{i, 1}, ...
             kinds{i, 3});
    end
  end
end

function aSmallBudgetTakesStepsAndOneTheDesignSpendsIsSaid()
  % 8 variables in a box and a linear row (whose default is the full design of 45 points),
  % a budget of 40 evaluations: the run starts from the first phase instead and says so,
  % and it solves the problem (f* = 1.875, the minimiser (1:8)/4 clipped to the box). With
  % p.initialPoints = 'full' chosen, the design spends the budget: the call says so before
  % the first evaluation (the first line of its trace is x0) and ends without a step.
  c = (1:8)' / 4;
  p = struct('xstart', zeros(8, 1), 'f', @(x) sum((x - c) .^ 2), 'scalingFactor', [], ...
             'bl', -ones(8, 1), 'bu', ones(8, 1), 'a', ones(1, 8), 'b', -100, 'maxFunEvals', 40);
  kSolved = 1e-6;
  [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-6, 0, p);
  assertContains(text, 'the run starts from 17 points (p.initialPoints ''2n+1'')', 'small budget');
  assert(rows(trace) <= 40 && vo - 1.875 < kSolved, 'small budget: f - f* = %g in %d', ...
         vo - 1.875, rows(trace));
  p.initialPoints = 'full';
  % Each evaluation prints a line (fprintf returns the count of its characters).
  p.f = @(x) sum((x - c) .^ 2) + 0 * fprintf('EVALUATION\n');
  [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-6, 0, p);
  message = 'the 45 points of the first design (p.initialPoints ''full'') spend the budget';
  assertContains(text, message, 'full design');
  before = strfind(text, message);
  first = strfind(text, 'EVALUATION');
  assert(~isempty(first) && before(1) < first(1), 'the message comes after the first evaluation');
end
