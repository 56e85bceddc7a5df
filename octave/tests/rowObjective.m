function [v, err] = rowObjective(x, varargin)
% rowObjective  (x1 - 2)^2 + (x2 - 2)^2, counting its calls in the global TALMIR_ROWS and
% those at points that break x1 + x2 <= 2 beyond rounding (see test_linearConstraints).
  global TALMIR_ROWS
  TALMIR_ROWS.calls = TALMIR_ROWS.calls + 1;
  if x(1) + x(2) > 2 * (1 + 1e-10)
    TALMIR_ROWS.outside = TALMIR_ROWS.outside + 1;
  end
  v = (x(1) - 2)^2 + (x(2) - 2)^2;
  err = 0;
end
