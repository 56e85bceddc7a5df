function stop = monitorAt(problem, y, optimValues, state)
% monitorAt  The core's output function (p.outputFcn): keeps what the core reports, calls
% the user's output functions with x. Each returns true (stop the run) or false; anything else
% is an error. After an error that ends the run (userErrorFirst) it stops the run, where the
% core took that error for a failed point.
  id = problem.id;
  if ~isempty(runRecords('get', id, 'endingError'))
    stop = true;
    return;
  end
  if strcmp(state, 'done') && isfield(optimValues, 'reason') && strcmp(optimValues.reason, 'rhoend')
    % The core reports 'rhoend' when the bounds fix every variable (rho = 0), and has
    % reported some stops of the method so (rho not at StepTolerance): 'fixed', 'stopped'.
    if problem.allFixed
      optimValues.reason = 'fixed';
    elseif exitFlag('rhoend', false, true, 0, optimValues.stepsize, problem.rhoEnd) ~= 1
      optimValues.reason = 'stopped';
    end
  end
  runRecords('set', id, 'last', optimValues);
  stop = false;
  if isempty(problem.outputFcns)
    return;
  end
  x = reshape(toX(problem, y), problem.shape);
  if strcmp(state, 'done')
    % The iteration that ends the run has had no 'iter' call: it gets one first, so that
    % the output functions see every iteration (its answer no longer matters).
    reported = runRecords('get', id, 'reportedIteration');
    if ~isempty(reported) && optimValues.iteration > reported
      callOutputFunctions(problem.outputFcns, x, rmfield(optimValues, 'reason'), 'iter');
    end
  else
    runRecords('set', id, 'reportedIteration', optimValues.iteration);
  end
  stop = callOutputFunctions(problem.outputFcns, x, optimValues, state);
end

function stop = callOutputFunctions(outputFcns, x, optimValues, state)
  stop = false;
  for i = 1:numel(outputFcns)
    answer = outputFcns{i}(x, optimValues, state);
    if ~isempty(answer) && ~((islogical(answer) || isnumeric(answer)) && isreal(answer) && ...
                             ~any(isnan(answer(:))))
      error('talmir:badOutputFcn', ['talmir: OutputFcn returned %s at state ''%s''; it must ', ...
             'return true (stop) or false.'], describeValue(answer), state);
    end
    stop = stop || any(answer(:) ~= 0);
  end
end
