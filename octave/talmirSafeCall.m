function [f, err] = talmirSafeCall(fun, x)
%TALMIRSAFECALL  f = fun(x), with err = 0; an error raised by fun gives f = NaN, err = 1.
%   The call of one point of a batch (talmirEvaluateBatch): a failure stays with its point.
  try
    f = fun(x);
    err = 0;
    if ~(isnumeric(f) && isreal(f) && numel(f) == 1)
      f = NaN;
      err = 1;
    end
    f = double(f);
  catch
    f = NaN;
    err = 1;
  end
end
