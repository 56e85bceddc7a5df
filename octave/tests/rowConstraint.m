function [v, err] = rowConstraint(isGradNeeded, j, x, varargin)
% rowConstraint  The disc 9 - x1^2 - x2^2 >= 0 for matlabTalmir's p.c, counting its calls in
% the global TALMIR_ROWS and those at points that break x1 + x2 <= 2 beyond rounding.
  global TALMIR_ROWS
  TALMIR_ROWS.constraintCalls = TALMIR_ROWS.constraintCalls + 1;
  if x(1) + x(2) > 2 * (1 + 1e-10)
    TALMIR_ROWS.outside = TALMIR_ROWS.outside + 1;
  end
  v = 9 - x(1)^2 - x(2)^2;
  err = 0;
end
