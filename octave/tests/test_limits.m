function cases = test_limits()
% Problems beyond the sizes the method accepts are refused before anything is evaluated or
% allocated, with a message naming the limit; output counts the call cannot serve are
% refused too.
  cases = {@tooManyVariablesAreRefused, @constraintCountsAreBounded, ...
           @moreThanFiveOutputsAreRefused};
end

function tooManyVariablesAreRefused()
  % 214 is the first size whose model (8 (N n + N^2) bytes, N = (n+1)(n+2)/2) passes 4 GiB;
  % 65536 made (n+1)(n+2)/2 overflow an int (a segmentation fault); 100000 ran half a minute.
  texts = talmirTexts();
  global TALMIR_TEST_CALLS
  for n = [214, 65536, 100000]
    TALMIR_TEST_CALLS = 0;
    p = sphereProblem(n);
    p.f = 'countedSphere';
    what = sprintf('n = %d', n);
    [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
    expected = sprintf(['TALMIR ERROR: ''parameter.xstart'' has %d elements: at most 213 ', ...
                        'variables are supported (the model of n variables needs about ', ...
                        '8((n+1)(n+2)/2)^2 bytes, limit 4096 MB).\n'], n);
    assertText(text, [texts.banner expected], what);
    assertEmptyResults(results, 4, what);
    assert(TALMIR_TEST_CALLS == 0, '%s: the objective was evaluated', what);
  end
end

function constraintCountsAreBounded()
  % 2^31 - 1 constraints overflowed the multiplier count 2n + m + nNLConstraints; 1e9
  % quadratic models of the constraints of 2 variables need 48 GB.
  texts = talmirTexts();
  for count = [2^31 - 1, 1e9, 89478486]
    p = sphereProblem(2);
    p.nNLConstraints = count;
    p.c = 'recordingConstraint';
    what = sprintf('nNLConstraints = %d', count);
    [text, results{1:4}] = runTalmir(4, 1, 1e-3, 100, p);
    expected = sprintf(['TALMIR ERROR: ''parameter.nNLConstraints'' is %d: at most 89478485 ', ...
                        'non-linear constraints are supported for 2 variables (a quadratic ', ...
                        'model of each must fit in 4096 MB).\n'], count);
    assertText(text, [texts.banner expected], what);
    assertEmptyResults(results, 4, what);
  end
end

function moreThanFiveOutputsAreRefused()
  % Octave raised "element number 5 undefined in return list" after a whole run (then with
  % four outputs at most).
  texts = talmirTexts();
  global TALMIR_TEST_CALLS
  for nOutputs = [6, 7]
    TALMIR_TEST_CALLS = 0;
    p = sphereProblem(2);
    p.f = 'countedSphere';
    what = sprintf('%d outputs', nOutputs);
    [text, results{1:nOutputs}] = runTalmir(nOutputs, 1, 1e-3, 100, p);
    expected = sprintf('TALMIR ERROR: matlabTalmir returns at most 5 outputs, %d were asked for.\n', ...
                       nOutputs);
    assertText(text, [texts.banner expected], what);
    assertEmptyResults(results, nOutputs, what);
    assert(TALMIR_TEST_CALLS == 0, '%s: the objective was evaluated', what);
  end
end
