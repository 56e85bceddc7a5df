function yes = isProgrammingError(err)
% isProgrammingError  Whether the error err raised by a user's function can only be a
% programming error (an undefined function or variable, a call with too many arguments, an
% index out of bounds, operands of mismatched sizes), by its identifier: such an error ends the
% run at once (ProgrammingErrors 'stop'), where any other error fails its point only, as the
% errors of a function that is not defined beyond some surface do. Octave's identifiers, as
% Octave 7 raises them (an index 0 or 1.5 is Octave:invalid-index, Octave:bad-index in older
% versions), and MATLAB's.
  persistent identifiers
  if isempty(identifiers)
    identifiers = {'Octave:undefined-function', 'Octave:invalid-fun-call', ...
                   'Octave:index-out-of-bounds', 'Octave:bad-index', 'Octave:invalid-index', ...
                   'Octave:nonconformant-args', 'MATLAB:UndefinedFunction', ...
                   'MATLAB:undefinedVarOrFunction', 'MATLAB:TooManyInputs', 'MATLAB:minrhs', ...
                   'MATLAB:maxrhs', 'MATLAB:TooManyOutputs', 'MATLAB:badsubscript', ...
                   'MATLAB:index:outOfBounds', 'MATLAB:dimagree', ...
                   'MATLAB:sizeDimensionsMustMatch'};
  end
  yes = any(strcmp(err.identifier, identifiers));
end
