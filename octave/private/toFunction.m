function f = toFunction(value, name, required)
% toFunction  A function handle from a handle or a function name; [] for an absent optional
% function. A name that names no function is refused here, before any evaluation.
  if isempty(value) && ~required && ~isa(value, 'function_handle')
    f = [];
  elseif isa(value, 'function_handle')
    f = value;
  elseif ischar(value) && isrow(value)
    % 2 a file, 3 a MEX file, 5 a built-in function, 103 a command-line function. Text
    % that starts with @ is an anonymous function for str2func; a name with a dot (a
    % function of a package, a static method) is left for the call to find.
    if value(1) ~= '@' && ~any(value == '.') && ~any(exist(value) == [2, 3, 5, 103])
      error('talmir:badFunction', 'talmir: %s: no function named ''%s'' is on the path.', ...
            name, value);
    end
    f = str2func(value);
  else
    error('talmir:badFunction', 'talmir: %s must be a function handle or a function name.', name);
  end
end
