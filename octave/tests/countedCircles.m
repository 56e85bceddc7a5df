function v = countedCircles(J, x, m)
% countedCircles  m nested discs x'x <= 1 + (J - 1) / m as the MEX's c_J(x) >= 0, for every J
% asked at once (J a column), counting the calls in TALMIR_TEST_CONSTRAINT_CALLS and keeping
% the points as the rows of TALMIR_TEST_CONSTRAINT_POINTS. The binding one is J = 1.
  global TALMIR_TEST_CONSTRAINT_CALLS TALMIR_TEST_CONSTRAINT_POINTS
  TALMIR_TEST_CONSTRAINT_CALLS = TALMIR_TEST_CONSTRAINT_CALLS + 1;
  TALMIR_TEST_CONSTRAINT_POINTS(end + 1, :) = x(:)';
  v = 1 + (J - 1) / m - x(:)' * x(:);
end
