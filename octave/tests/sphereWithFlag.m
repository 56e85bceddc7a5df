function [f, err] = sphereWithFlag(x)
% sphereWithFlag  shiftedSphere that reports the error flag 2 where x(1) > 2.5.
  f = shiftedSphere(x);
  err = 2 * (x(1) > 2.5);
end
