function assertEmptyResults(results, nOutputs, what)
% assertEmptyResults  Fails unless there are nOutputs results, each an empty 0-by-0 double.
  if numel(results) ~= nOutputs
    error('%s: %d results instead of %d', what, numel(results), nOutputs);
  end
  for i = 1:nOutputs
    r = results{i};
    if ~isa(r, 'double') || ~isequal(size(r), [0 0])
      error('%s: result %d is a %s of size %s, not a 0-by-0 double', what, i, class(r), ...
            mat2str(size(r)));
    end
  end
end
