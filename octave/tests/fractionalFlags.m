function [f, err] = fractionalFlags(X)
% fractionalFlags  shiftedSphere of every column of X, with the error flag 0.5 (not a whole
% number: a failure) for the columns where x(1) > 2.5.
  c = (1:rows(X))';
  f = sum((X - c).^2, 1);
  err = 0.5 * (X(1, :) > 2.5);
end
