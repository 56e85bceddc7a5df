function cases = test_callInterface()
% Banner, usage text, argument checks of the call and the choice of rescaling.
  cases = {@usageWhenNoOutputIsRequested, @usageWhenTooFewInputs, @helpShowsTheUsageText, ...
           @rhoEndAboveRhoStartIsRefused, @negativeRhoEndIsRefused, ...
           @unusableRhoIsRefusedOnEveryPath, @equalRhoStartAndRhoEndAreAccepted, ...
           @autoRescalingRefusesLargeRhoStart, @scalarArgumentsAreChecked, ...
           @emptyStartPointGivesEmptyResults};
end

function usageWhenNoOutputIsRequested()
  % All inputs given but no output variable: banner and usage, nothing is evaluated.
  texts = talmirTexts();
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = 0;
  p = sphereProblem(2);
  p.f = 'countedSphere';
  text = runTalmir(0, 0.1, 1e-3, 100, p);
  assertText(text, [texts.banner texts.usage], 'no output');
  assert(TALMIR_TEST_CALLS == 0, 'the objective was evaluated');
end

function usageWhenTooFewInputs()
  % Fewer than four inputs: banner and usage; every output asked for is empty, so that the
  % caller's assignment does not fail ("element number 1 undefined in return list").
  texts = talmirTexts();
  inputs = {1, 0.1, 100};
  for nInputs = 0:3
    for nOutputs = 1:4
      what = sprintf('%d inputs, %d outputs', nInputs, nOutputs);
      [text, results{1:nOutputs}] = runTalmir(nOutputs, inputs{1:nInputs});
      assertText(text, [texts.banner texts.usage], what);
      assertEmptyResults(results, nOutputs, what);
      clear results
    end
  end
end

function helpShowsTheUsageText()
  % The help file beside the MEX file holds the same usage text.
  texts = talmirTexts();
  assertContains(evalc('help matlabTalmir'), texts.usage, 'help matlabTalmir');
  [~, ~, extension] = fileparts(which('matlabTalmir'));
  assert(strcmp(extension, '.mex'), 'the call does not reach the MEX file');
end

function rhoEndAboveRhoStartIsRefused()
  texts = talmirTexts();
  [text, results{1:4}] = runTalmir(4, 0.1, 0.2, 100, sphereProblem(2));
  assertText(text, [texts.banner sprintf('ERROR: you must have rhoEnd<rhoStart\n')], ...
             'rhoend > rhostart');
  assertEmptyResults(results, 4, 'rhoend > rhostart');
end

function negativeRhoEndIsRefused()
  % With rhoend < 0 the rho reductions never reach rhoend: without an iteration limit the
  % run would never end.
  texts = talmirTexts();
  for rho = {[1, -1], [-1, -2]}
    [text, results{1:4}] = runTalmir(4, rho{1}(1), rho{1}(2), 0, sphereProblem(2));
    assertText(text, [texts.banner sprintf('TALMIR ERROR: ''rhoend'' must not be negative.\n')], ...
               sprintf('rhoend = %g', rho{1}(2)));
    assertEmptyResults(results, 4, 'negative rhoend');
  end
end

function unusableRhoIsRefusedOnEveryPath()
  % A rhostart that is not a positive number above rhoend and above the resolution of the
  % start point gives no first model (rhostart 0 and 4.9e-324 printed "Cannot construct
  % Lagrange basiscannot construct lagrange basis." and returned the start): refused before
  % any evaluation, whatever the path the run would take.
  global TALMIR_TEST_CALLS
  positive = 'TALMIR ERROR: ''rhostart'' must be positive: it is the initial sampling distance.';
  tooSmall = 'TALMIR ERROR: ''rhostart'' (%g) is too small: a first model needs rhostart above';
  notFinite = 'TALMIR ERROR: ''rhoend'' must be a real, finite, non-empty, non-sparse numeric value.';
  rhos = {
    0,         0,    positive
    -0.1,      0,    positive
    4.9e-324,  0,    sprintf(tooSmall, 4.9e-324)
    1e-300,    0,    sprintf(tooSmall, 1e-300)
    1e-17,     0,    sprintf(tooSmall, 1e-17)   % at x0 = (1, 1): x0 + 1e-17 = x0
    0.1,       -1,   'TALMIR ERROR: ''rhoend'' must not be negative.'
    0.1,       NaN,  notFinite
    0.1,       Inf,  notFinite
    0.1,       0.2,  'ERROR: you must have rhoEnd<rhoStart'
  };
  base = struct('xstart', [1; 1], 'f', 'countedSphere', 'scalingFactor', []);
  paths = {'plain', base
           'automatic rescaling', rmfield(base, 'scalingFactor')
           'rescaling by factors', setfield(base, 'scalingFactor', [2; 3])
           'constraints', setfield(setfield(setfield(base, 'bl', [0; 0]), 'nNLConstraints', 1), ...
                                   'c', @(g, J, x) countedSphere(x))
           'resumed from a trace', setfield(base, 'initialTrace', [1 1 5 0; 2 1 4 0])
           'batches', setfield(setfield(base, 'f', @countedColumns), 'vectorized', true)};
  for i = 1:rows(paths)
    for k = 1:rows(rhos)
      what = sprintf('%s, rhostart %g, rhoend %g', paths{i, 1}, rhos{k, 1}, rhos{k, 2});
      TALMIR_TEST_CALLS = 0;
      [text, results{1:4}] = runTalmir(4, rhos{k, 1}, rhos{k, 2}, 300, paths{i, 2});
      assertContains(text, rhos{k, 3}, what);
      assert(TALMIR_TEST_CALLS == 0, '%s: %d calls', what, TALMIR_TEST_CALLS);
      assertEmptyResults(results, 4, what);
      assert(isempty(strfind(text, 'Lagrange')) && isempty(strfind(text, 'lagrange')), ...
             '%s: "%s"', what, text);
    end
  end
  % Just above the bound the call is accepted; at x0 = (1, 1), 1e-15 converges.
  p = base;
  p.xstart = [0; 0];
  [text, xo] = runTalmir(1, 1e-150, 0, 0, setfield(p, 'f', 'shiftedSphere'));
  assert(numel(xo) == 2, 'rhostart 1e-150 at x0 = 0 refused:\n%s', text);
  [text, xo] = runTalmir(1, 1e-15, 0, 300, setfield(base, 'f', 'shiftedSphere'));
  assert(norm(xo - [1; 2]) < 1e-6, 'rhostart 1e-15 at x0 = (1, 1):\n%s', text);
end

function f = countedColumns(X)
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + columns(X);
  f = sum((X - [1; 2]).^2, 1);
end

function equalRhoStartAndRhoEndAreAccepted()
  [text, xo, vo] = runTalmir(2, 0.5, 0.5, 100, sphereProblem(2));
  assert(isequal(size(xo), [2 1]) && isequal(size(vo), [1 1]), 'no solution for rhostart = rhoend');
  assertContains(text, sprintf('rho=5.000000e-01; fo='), 'rho line');
end

function autoRescalingRefusesLargeRhoStart()
  % Without p.scalingFactor the rescaling is automatic and rhostart must be at most 0.5;
  % p.scalingFactor = [] switches rescaling off and accepts rhostart = 1.
  texts = talmirTexts();
  p = sphereProblem(2);
  p = rmfield(p, 'scalingFactor');
  [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
  assertText(text, [texts.banner texts.autoRescaling], 'automatic rescaling, rhostart 1');
  assertEmptyResults(results, 4, 'automatic rescaling, rhostart 1');

  [text, xo] = runTalmir(1, 0.5, 1e-3, 100, p);
  assert(numel(xo) == 2, 'automatic rescaling refused rhostart = 0.5');

  p.scalingFactor = [];
  [text, xo] = runTalmir(1, 1, 1e-3, 100, p);
  assert(numel(xo) == 2, 'p.scalingFactor = [] refused rhostart = 1');
end

function scalarArgumentsAreChecked()
  % rhostart, rhoend and niter must be real, finite, non-empty numeric values before their
  % first element is read; integer classes are numeric and accepted.
  texts = talmirTexts();
  bad = {'a', [], 1i, NaN, Inf, -Inf, sparse(1), true, {1}, struct('v', 1), @sin};
  names = {'rhostart', 'rhoend', 'niter'};
  valid = {1, 1e-3, 100};
  p = sphereProblem(2);
  for k = 1:3
    for j = 1:numel(bad)
      inputs = valid;
      inputs{k} = bad{j};
      what = sprintf('%s, bad value %d (%s)', names{k}, j, class(bad{j}));
      [text, results{1:4}] = runTalmir(4, inputs{:}, p);
      assertText(text, [texts.banner sprintf(['TALMIR ERROR: ''%s'' must be a real, finite, ', ...
                 'non-empty, non-sparse numeric value.\n'], names{k})], what);
      assertEmptyResults(results, 4, what);
    end
  end
  [text, xo] = runTalmir(1, int32(1), single(1e-3), int8(100), p);
  assert(numel(xo) == 2, 'integer-class arguments were refused');
end

function emptyStartPointGivesEmptyResults()
  texts = talmirTexts();
  p = sphereProblem(2);
  p.xstart = [];
  [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
  assertText(text, [texts.banner, sprintf(['TALMIR ERROR: ''parameter.xstart'' must be a ', ...
                                           'non-empty array: the starting point.\n'])], ...
             'empty start point');
  assertEmptyResults(results, 4, 'empty start point');
end
