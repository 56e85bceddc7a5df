function f = recordingQuartic(x)
% recordingQuartic  A smooth objective that a quadratic model does not reproduce exactly,
% minimum 0 at x = (1:n)': sum (i (x_i - i)^2 + 0.1 (x_i - i)^4) + sum (x_i - i)(x_i+1 - i - 1).
% Appends each point it is called at as a row of the global TALMIR_TEST_POINTS.
  global TALMIR_TEST_POINTS
  TALMIR_TEST_POINTS(end + 1, 1:numel(x)) = x(:)';
  d = x(:) - (1:numel(x))';
  f = sum((1:numel(x))' .* d.^2 + 0.1 * d.^4) + sum(d(1:end-1) .* d(2:end));
end
