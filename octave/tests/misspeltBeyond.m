function f = misspeltBeyond(x)
% misspeltBeyond  (x1 - 2)^2 + x2^2, with a misspelt variable in the branch taken for
% x1 > 1.5 only (the minimiser is at x1 = 2): a programming error met during the run. Counts
% its calls in TALMIR_TEST_CALLS and keeps the number of the first failing call in
% TALMIR_TEST_FIRST_FAILURE.
  global TALMIR_TEST_CALLS TALMIR_TEST_FIRST_FAILURE
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  if x(1) > 1.5
    if isempty(TALMIR_TEST_FIRST_FAILURE)
      TALMIR_TEST_FIRST_FAILURE = TALMIR_TEST_CALLS;
    end
    f = (x(1) - 2)^2 + x(2)^2 + offfset;
  else
    f = (x(1) - 2)^2 + x(2)^2;
  end
end
