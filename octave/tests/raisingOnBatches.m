function f = raisingOnBatches(X)
% raisingOnBatches  A vectorized sphere around (1, 2) that raises an error when asked for more
% than one point at once; TALMIR_TEST_CALLS counts the points it evaluated.
  global TALMIR_TEST_CALLS
  if size(X, 2) > 1
    error('raisingOnBatches:batch', 'one point at a time');
  end
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  f = sum((X - [1; 2]) .^ 2);
end
