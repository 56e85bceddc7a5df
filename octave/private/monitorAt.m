function stop = monitorAt(problem, y, optimValues, state)
% monitorAt  The core's output function (p.outputFcn): keeps what the core reports, calls
% the user's output functions with x. Each returns true (stop the run) or false; anything else
% is an error.
  id = problem.id;
  runRecords('set', id, 'last', optimValues);
  stop = false;
  x = reshape(toX(problem, y), problem.shape);
  for i = 1:numel(problem.outputFcns)
    answer = problem.outputFcns{i}(x, optimValues, state);
    if ~isempty(answer) && ~((islogical(answer) || isnumeric(answer)) && isreal(answer) && ...
                             ~any(isnan(answer(:))))
      error('talmir:badOutputFcn', ['talmir: OutputFcn returned %s at state ''%s''; it must ', ...
             'return true (stop) or false.'], describeValue(answer), state);
    end
    stop = stop || any(answer(:) ~= 0);
  end
end
