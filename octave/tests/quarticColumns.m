function f = quarticColumns(X, limit)
% quarticColumns  quarticOutside of every column of X, in one call: raises an error when a
% column has x(1) > limit (default 1.4). Appends the number of columns to the global
% TALMIR_TEST_BATCHES.
  global TALMIR_TEST_BATCHES
  if nargin < 2
    limit = 1.4;
  end
  TALMIR_TEST_BATCHES(end + 1) = size(X, 2);
  if any(X(1, :) > limit)
    error('quarticColumns:outside', 'quarticColumns: no value at x(1) > %g', limit);
  end
  f = zeros(1, size(X, 2));
  for j = 1:size(X, 2)
    f(j) = recordingQuartic(X(:, j));
  end
end
