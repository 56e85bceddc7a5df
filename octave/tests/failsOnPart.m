function f = failsOnPart(x)
% failsOnPart  shiftedSphere that raises an error where x(1) > 2.5.
  if x(1) > 2.5
    error('failsOnPart:outside', 'failsOnPart: no value at x(1) = %g', x(1));
  end
  f = shiftedSphere(x);
end
