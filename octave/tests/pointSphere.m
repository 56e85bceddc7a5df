function [f, err] = pointSphere(x)
% pointSphere  batchSphere for one point at a time: the same values, flags and errors.
  global TALMIR_TEST_BATCHES
  TALMIR_TEST_BATCHES(end + 1) = 1;
  if x(1) > 4
    error('pointSphere:outside', 'pointSphere: no value at x(1) > 4');
  end
  f = shiftedSphere(x);
  err = 2 * (x(2) > 4);
end
