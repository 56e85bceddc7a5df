function F = objectiveBatchAt(problem, Y)
% objectiveBatchAt  fun at the k points of a batch, the columns of Y (p.vectorized): one call
% of a vectorized fun, or the points spread over the parallel engine. A vectorized call of
% several points that raises an error, or returns another number of values than points, is
% handed back to the core, which asks for each point alone (and records only those).
  id = problem.id;
  k = size(Y, 2);
  if problem.eliminated
    X = bsxfun(@plus, problem.xp, problem.Z * Y);
    X(problem.fixed, :) = repmat(problem.fixedValues, 1, k);
  else
    X = Y;
  end
  if strcmp(problem.batchMode, 'vectorized')
    try
      F = problem.fun(X);
    catch err
      runRecords('set', id, 'lastError', err.message);
      if k > 1
        rethrow(err);
      end
      F = NaN;
    end
    if ~(isnumeric(F) && isreal(F)) || numel(F) ~= k
      problemText = sprintf(['fun (UseVectorized) returned %s for %d point(s); it must ', ...
                             'return 1-by-%d real values, one per column of its argument'], ...
                            describeValue(F), k, k);
      runRecords('set', id, 'lastError', problemText);
      if k > 1
        % The core asks for each point alone: said once, since the run may go on.
        if ~runRecords('get', id, 'batchWarned')
          runRecords('set', id, 'batchWarned', true);
          warning('talmir:badBatchValues', 'talmir: %s; its points are evaluated one by one.', ...
                  problemText);
        end
        return;
      end
      F = NaN;
    end
    F = reshape(double(F), 1, k);
  elseif k == 1
    % One point goes to no engine (talmirEvaluateBatch): evaluated here, its error kept.
    F = objectiveAt(problem, Y);
    return;
  else
    shape = problem.shape;
    fun = problem.fun;
    [F, err] = talmirEvaluateBatch(@(x) fun(reshape(x, shape)), X, problem.workers);
    F(err ~= 0) = NaN;
    if any(err ~= 0)
      runRecords('set', id, 'lastError', ['fun failed at points of a batch evaluated in ', ...
                                          'parallel (the messages stay in the workers)']);
    end
  end
  values = F(:);
  values(~isfinite(values)) = NaN;
  runRecords('evaluations', id, Y', values);
  writeCheckpoint(problem, Y', num2cell(F(:)));
end
