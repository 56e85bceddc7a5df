function f = countedScaledSphere(x)
% countedScaledSphere  scaledSphere that counts its calls in the global TALMIR_TEST_CALLS.
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  f = scaledSphere(x);
end
