function f = countedQuadratic(x, center)
% countedQuadratic  sum((x(:) - center(:)).^2), counting its calls in TALMIR_TEST_CALLS and
% keeping every point it sees (as columns of x(:)) in TALMIR_TEST_POINTS.
  global TALMIR_TEST_CALLS TALMIR_TEST_POINTS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  TALMIR_TEST_POINTS(:, end + 1) = x(:);
  f = sum((x(:) - center(:)).^2);
end
