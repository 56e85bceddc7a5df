function f = countedSphere(x)
% countedSphere  shiftedSphere that counts its calls in the global TALMIR_TEST_CALLS.
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  f = shiftedSphere(x);
end
