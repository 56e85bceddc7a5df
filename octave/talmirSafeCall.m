function [f, err, failure] = talmirSafeCall(fun, x)
%TALMIRSAFECALL  f = fun(x), with err = 0; an error raised by fun gives f = NaN, err = 1.
%   [f, err, failure] = talmirSafeCall(fun, x) also gives what went wrong: failure is a
%   struct with the fields identifier and message, those of fun's error (or a message saying
%   what fun returned when it is not a real scalar), both '' when err = 0.
%   The call of one point of a batch (talmirEvaluateBatch): a failure stays with its point,
%   and its message comes back from the worker process that evaluated it.
  failure = struct('identifier', '', 'message', '');
  try
    f = fun(x);
    err = 0;
    if ~(isnumeric(f) && isreal(f) && numel(f) == 1)
      failure.message = sprintf('fun returned a %s %s value; it must return a real scalar', ...
                                mat2str(size(f)), class(f));
      f = NaN;
      err = 1;
    end
    f = double(f);
  catch caught
    f = NaN;
    err = 1;
    failure = struct('identifier', caught.identifier, 'message', caught.message);
  end
end
