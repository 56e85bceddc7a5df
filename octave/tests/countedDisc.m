function [c, ceq] = countedDisc(x)
% countedDisc  The disc |x| <= 1 as fmincon's c(x) = x'x - 1 <= 0, counting its calls in
% TALMIR_TEST_CONSTRAINT_CALLS and keeping the points it sees as the rows of
% TALMIR_TEST_CONSTRAINT_POINTS.
  global TALMIR_TEST_CONSTRAINT_CALLS TALMIR_TEST_CONSTRAINT_POINTS
  TALMIR_TEST_CONSTRAINT_CALLS = TALMIR_TEST_CONSTRAINT_CALLS + 1;
  TALMIR_TEST_CONSTRAINT_POINTS(end + 1, :) = x(:)';
  c = x(:)' * x(:) - 1;
  ceq = [];
end
