function f = objectiveAt(problem, y)
% objectiveAt  fun at the point y of the core (p.f). An error of fun, or a value that is not
% a real finite scalar, is a failed evaluation: counted, recorded (in the checkpoint too) and
% handed to the core, which records it as a failure. What went wrong is kept: the message of
% the run counts the failures and quotes the last one. A programming error of fun
% (isProgrammingError; ProgrammingErrors 'stop') ends the run: it is raised to the core and
% kept for talmir, which raises it to the caller (userErrorFirst); it is not written to the
% checkpoint, so that a run resumed once fun is mended evaluates that point again.
  id = problem.id;
  userErrorFirst(id);
  failure = '';
  try
    f = problem.fun(reshape(toX(problem, y), problem.shape));
  catch err
    if problem.stopOnProgrammingErrors && isProgrammingError(err)
      runRecords('set', id, 'endingError', err);
      rethrow(err);
    end
    failure = err.message;
    f = NaN;
  end
  value = NaN;
  if isempty(failure)
    [value, failure] = valueOf(f);
  end
  if ~isempty(failure)
    recordFailure(problem, 'fun', failure);
  end
  runRecords('evaluations', id, y(:)', value);
  writeCheckpoint(problem, y(:)', {f});
  % The core gets an infinite value as it is (and records it as a failure).
  if ~(isnumeric(f) && isreal(f) && isscalar(f))
    f = value;
  end
  f = double(f);
end

function [value, failure] = valueOf(f)
  % fun's answer as a value, or what is wrong with it.
  value = NaN;
  failure = '';
  if ~(isnumeric(f) || islogical(f)) || numel(f) ~= 1
    failure = sprintf('fun returned %s; it must return a real scalar', describeValue(f));
  elseif ~isreal(f)
    failure = sprintf('fun returned the complex value %s', num2str(f));
  elseif ~isfinite(f)
    failure = sprintf('fun returned %g', f);
  else
    value = double(f);
  end
end
