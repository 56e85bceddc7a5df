function f = objectiveAt(problem, y)
% objectiveAt  fun at the point y of the core (p.f). An error of fun, or a value that is not
% a real finite scalar, is a failed evaluation: counted, recorded (in the checkpoint too) and
% handed to the core, which records it as a failure. What went wrong is kept: the message of
% a run that ends through the failures quotes it.
  id = problem.id;
  try
    f = problem.fun(reshape(toX(problem, y), problem.shape));
  catch err
    runRecords('set', id, 'lastError', err.message);
    f = NaN;
  end
  if ~(isnumeric(f) || islogical(f)) || numel(f) ~= 1
    runRecords('set', id, 'lastError', sprintf('fun returned %s; it must return a real scalar', ...
                                               describeValue(f)));
    f = NaN;
  end
  value = NaN;
  if isnumeric(f) && isreal(f) && isfinite(f)
    value = double(f);
  elseif isnumeric(f) && ~isreal(f)
    runRecords('set', id, 'lastError', sprintf('fun returned the complex value %s', num2str(f)));
  end
  runRecords('evaluations', id, y(:)', value);
  writeCheckpoint(problem, y(:)', {f});
  if isnumeric(f) && isreal(f)
    f = double(f);
  else
    f = NaN;
  end
end
