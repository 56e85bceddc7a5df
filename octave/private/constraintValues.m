function c = constraintValues(problem, y, first, coreAsks)
% constraintValues  Every c of nonlcon at the point y: from the record when nonlcon has seen
% the point (the core asks for the constraints one by one), else one call. At the start
% point (first) a failure is an error carrying nonlcon's own message, and the values fix the
% number of constraints. Later, an error or values that are not real and finite fail the
% point (the core counts it as violated), and so does another number of values than at the
% start point. coreAsks: the question comes from the core, which asks about the point it
% has just measured or a new one (see runRecords 'lookup').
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
  x = reshape(toX(problem, y), problem.shape);
  c = [];
  ceq = [];
  failure = '';
  try
    [c, ceq] = problem.nonlcon(x);
  catch err
    failure = err.message;
  end
  if first
    if ~isempty(failure)
      error('talmir:nonlconFailed', 'talmir: nonlcon failed at the start point: %s', failure);
    end
    if ~isempty(ceq)
      error('talmir:nonlinearEquality', ['talmir: nonlcon returned non-linear equalities ', ...
             '(ceq not empty), which talmir does not support.']);
    end
    if ~isnumeric(c) || ~isreal(c) || ~all(isfinite(c(:)))
      shown = '';
      if isnumeric(c) && numel(c) <= 10
        shown = [' ', mat2str(c, 6)];
      end
      error('talmir:nonlconFailed', ['talmir: nonlcon must return real finite values c at ', ...
             'x0; it returned %s%s.'], describeValue(c), shown);
    end
    c = double(c(:));
    runRecords('set', id, 'mc', numel(c));
    runRecords('set', id, 'c0', c);
  else
    mc = known.mc;
    if isempty(failure) && (~(isnumeric(c) || islogical(c)) || numel(c) ~= mc)
      failure = sprintf('nonlcon returned %s where it returned %d value(s) c at the start point', ...
                        describeValue(c), mc);
    end
    if isempty(failure)
      c = double(c(:));
      if ~(isreal(c) && all(isfinite(c)))
        failure = 'not real and finite';
      end
    else
      runRecords('set', id, 'lastConstraintError', failure);
    end
  end
  ok = isempty(failure);
  runRecords('constraint', id, y, c, ok);
  if ~ok
    error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
  end
end
