function [f, err] = decayFit(x, data)
% decayFit  Sum of squared residuals of the model a exp(-b t) + c, x = (a, b, c), against
% the measurements (data.t, data.y). A negative decay rate b is reported as a failed
% evaluation (err = 1): the optimizer then keeps away from it.
  err = 0;
  if x(2) < 0
    err = 1;
    f = 0;
    return;
  end
  model = x(1) * exp(-x(2) * data.t) + x(3);
  f = sum((model - data.y).^2);
end
