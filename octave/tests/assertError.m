function assertError(call, identifier, what)
% assertError  Fails unless call() raises an error with the given identifier.
  if nargin < 3
    what = identifier;
  end
  try
    call();
  catch err
    assert(strcmp(err.identifier, identifier), '%s: identifier %s (%s)', what, ...
           err.identifier, err.message);
    return;
  end
  error('%s: no error', what);
end
