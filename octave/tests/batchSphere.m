function [f, err] = batchSphere(X)
% batchSphere  shiftedSphere of every column of X (one point per column), with the error
% flag 2 for the columns where x(2) > 4 and an error raised when a column has x(1) > 4.
% Appends the number of columns of each call to the global TALMIR_TEST_BATCHES.
  global TALMIR_TEST_BATCHES
  TALMIR_TEST_BATCHES(end + 1) = columns(X);
  if any(X(1, :) > 4)
    error('batchSphere:outside', 'batchSphere: no value at x(1) > 4');
  end
  c = (1:rows(X))';
  f = sum((X - c).^2, 1);
  err = 2 * (X(2, :) > 4);
end
