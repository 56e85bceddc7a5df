function c = constraintValues(problem, y, first, coreAsks)
% constraintValues  Every c of nonlcon at the point y, followed by its ceq (the record's 'mIneq'
% and 'meq' of them, counted at the start point): from the record when nonlcon has seen
% the point (the core asks for the constraints one by one), else one call. At the start
% point (first) a failure is an error carrying nonlcon's own message, and the values fix the
% number of constraints. Later, an error or values that are not real and finite fail the
% point (the core counts it as violated; the message of the run counts the failures and
% quotes the last one). A programming error of nonlcon ends the run as one of fun does
% (objectiveAt), and so does another number of values c or ceq than at the start point, with
% the error talmir:nonlconChangedSize. coreAsks: the question comes from the core, which asks
% about the point it has just measured or a new one (see runRecords 'lookup').
  if nargin < 4
    coreAsks = false;
  end
  id = problem.id;
  y = y(:)';
  if ~first
    known = runRecords('lookup', id, y, coreAsks);
    if known.found
      if ~known.ok
        error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
      end
      c = known.c;
      return;
    end
  end
  userErrorFirst(id);
  x = reshape(toX(problem, y), problem.shape);
  c = [];
  ceq = [];
  failure = '';
  try
    [c, ceq] = problem.nonlcon(x);
  catch err
    if problem.stopOnProgrammingErrors && isProgrammingError(err)
      runRecords('set', id, 'endingError', err);
      rethrow(err);
    end
    failure = err.message;
  end
  if first
    if ~isempty(failure)
      error('talmir:nonlconFailed', 'talmir: nonlcon failed at the start point: %s', failure);
    end
    values = {c, ceq};
    names = {'c', 'ceq'};
    for v = 1:2
      if ~(isnumeric(values{v}) || (v == 2 && isempty(values{v}))) || ...
         ~isreal(values{v}) || ~all(isfinite(values{v}(:)))
        shown = '';
        if isnumeric(values{v}) && numel(values{v}) <= 10
          shown = [' ', mat2str(values{v}, 6)];
        end
        error('talmir:nonlconFailed', ['talmir: nonlcon must return real finite values %s ', ...
               'at x0; it returned %s%s.'], names{v}, describeValue(values{v}), shown);
      end
    end
    c = [double(c(:)); double(ceq(:))];
    % 'mc' is the width of the record: every value of one call.
    runRecords('set', id, 'mc', numel(c));
    runRecords('set', id, 'mIneq', numel(c) - numel(ceq));
    runRecords('set', id, 'meq', numel(ceq));
    runRecords('set', id, 'c0', c);
  else
    mIneq = runRecords('get', id, 'mIneq');
    meq = runRecords('get', id, 'meq');
    if isempty(failure)
      changedSize(problem, x, 'c', c, mIneq);
      changedSize(problem, x, 'ceq', ceq, meq);
    end
    if isempty(failure) && ~(isnumeric(c) || islogical(c))
      failure = sprintf('nonlcon returned %s for c, not numbers', describeValue(c));
    end
    if isempty(failure) && ~(isnumeric(ceq) || islogical(ceq))
      failure = sprintf('nonlcon returned %s for ceq, not numbers', describeValue(ceq));
    end
    if isempty(failure)
      c = [double(c(:)); double(ceq(:))];
      if ~(isreal(c) && all(isfinite(c)))
        failure = sprintf('nonlcon returned values that are not real and finite: %s', ...
                          mat2str(c', 6));
      end
    end
    if ~isempty(failure)
      recordFailure(problem, 'nonlcon', failure);
    end
  end
  ok = isempty(failure);
  runRecords('constraint', id, y, c, ok);
  if ~ok
    error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
  end
end

function changedSize(problem, x, name, v, count)
  % Another number of values than at the start point: nonlcon is not the function the run
  % was set up for, and the run ends.
  if (isnumeric(v) || islogical(v)) && numel(v) ~= count
    err = struct('identifier', 'talmir:nonlconChangedSize', 'message', ...
                 sprintf(['talmir: nonlcon returned %d value(s) %s at x = %s, where it ', ...
                          'returned %d at the start point.'], numel(v), name, ...
                         mat2str(x(:)', 6), count));
    runRecords('set', problem.id, 'endingError', err);
    rethrow(err);
  end
end
