function F = objectiveBatchAt(problem, Y)
% objectiveBatchAt  fun at the k points of a batch, the columns of Y (p.vectorized): one call
% of a vectorized fun, or the points spread over the parallel engine. A vectorized call of
% several points that raises an error, or returns another number of values than points, is
% handed back to the core, which asks for each point alone (and records only those). A
% programming error ends the run as in objectiveAt, also one raised in a worker process; so
% does a batch whose every point evaluated in the worker processes fails there while fun
% gives a value for the first of them here (talmir:parallelFailed): what the workers lack (a
% global variable, a function or a file not on their path) would fail every later batch too.
  id = problem.id;
  userErrorFirst(id);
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
      if problem.stopOnProgrammingErrors && isProgrammingError(err)
        runRecords('set', id, 'endingError', err);
        rethrow(err);
      end
      if k > 1
        runRecords('set', id, 'lastError', err.message);
        rethrow(err);
      end
      recordFailure(problem, 'fun', err.message);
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
    F = parallelBatch(problem, X);
  end
  values = F(:);
  values(~isfinite(values)) = NaN;
  runRecords('evaluations', id, Y', values);
  writeCheckpoint(problem, Y', num2cell(F(:)));
end

function F = parallelBatch(problem, X)
  shape = problem.shape;
  fun = problem.fun;
  try
    [F, err, failures, inWorkers] = talmirEvaluateBatch(@(x) fun(reshape(x, shape)), X, ...
                                                        problem.workers);
  catch engineError
    % The engine itself failed (fun's errors stay with their points): after Ctrl-C, for one,
    % or with no server of the cluster left.
    if strcmp(engineError.identifier, 'talmir:clusterLost')
      endWith(problem, struct('identifier', engineError.identifier, ...
                              'message', engineError.message));
    end
    endWith(problem, struct('identifier', 'talmir:parallelBatchFailed', 'message', ...
            sprintf(['talmir: a batch of UseParallel did not end (%s); its worker processes ', ...
                     'were ended.'], engineError.message)));
  end
  F(err ~= 0) = NaN;
  failed = find(err ~= 0);
  if isempty(failed)
    return;
  end
  for j = failed
    if problem.stopOnProgrammingErrors && isProgrammingError(failures{j})
      endWith(problem, failures{j});
    end
  end
  % The points of a server that dropped out (talmir:hostLost) tell nothing of fun.
  lost = cellfun(@(failure) strcmp(failure.identifier, 'talmir:hostLost'), failures);
  remote = find(inWorkers & ~lost);
  if numel(remote) > 1 && all(err(remote) ~= 0)
    % Every point failed over there: the first one once more here (a call of fun counted in
    % funcCount, not in the trace) tells a failure region (it fails here too) from what the
    % worker processes lack.
    [value, flag] = talmirSafeCall(@(x) fun(reshape(x, shape)), X(:, remote(1)));
    repeated = runRecords('get', problem.id, 'repeatedCalls');
    runRecords('set', problem.id, 'repeatedCalls', repeated + 1);
    if flag == 0 && isfinite(value)
      endWith(problem, struct('identifier', 'talmir:parallelFailed', 'message', ...
              sprintf(['talmir: fun failed at every point of a batch in the worker ', ...
                       'processes of UseParallel (%s), but gives a value at the first of ', ...
                       'them here: what fun reads from this session (a global variable, a ', ...
                       'function or a file not on their path) does not reach the worker ', ...
                       'processes. Pass it to fun in an anonymous function, @(x) f(x, ', ...
                       'settings).'], failures{remote(1)}.message)));
    end
  end
  where = '';
  if inWorkers(failed(end))
    where = ' (in a worker process)';
  end
  recordFailure(problem, 'fun', [failures{failed(end)}.message, where]);
end

function endWith(problem, err)
  % err: a struct with the fields identifier and message.
  runRecords('set', problem.id, 'endingError', err);
  rethrow(err);
end
