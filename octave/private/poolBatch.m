function [f, err, failures] = poolBatch(fun, X, pool)
% poolBatch  fun at the columns of X on a MATLAB parallel pool (a pool of any cluster
% profile: parpool('myCluster')), one parfeval of talmirSafeCall per point, the answers taken
% with fetchNext in the order they come. A point whose future fails (its worker died, the
% cluster dropped it) is a failed evaluation (identifier talmir:hostLost), not sent again;
% the other points keep their values. Written against MATLAB's documentation of parfeval,
% fetchNext and parallel.FevalFuture; not run here (no MATLAB on the machine that tests it).
% talmirSafeCall and fun reach the workers as parfeval sends them (AutoAttachFiles), or from
% the cluster's own path.
% f, err and failures as talmirEvaluateBatch gives them (all points in workers).
  k = size(X, 2);
  f = NaN(1, k);
  err = ones(1, k);
  failures = repmat({struct('identifier', '', 'message', '')}, 1, k);
  futures = parallel.FevalFuture.empty();
  for j = 1:k
    futures(j) = parfeval(pool, @talmirSafeCall, 3, fun, X(:, j));
  end
  % Cancels what is left of the batch when it does not end (Ctrl-C).
  cancelLeft = onCleanup(@() cancel(futures));
  answered = false(1, k);
  for taken = 1:k
    try
      [j, value, flag, failure] = fetchNext(futures);
      [f(j), err(j), failures{j}] = deal(value, flag, failure);
      answered(j) = true;
    catch lost
      % fetchNext raises the error of a future that failed; which one is the finished future
      % with an Error not seen yet.
      j = find(~answered & arrayfun(@(future) any(strcmp(future.State, {'finished', ...
                                    'failed'})) && ~isempty(future.Error), futures), 1);
      if isempty(j)
        rethrow(lost);
      end
      answered(j) = true;
      failures{j} = lostPoint(lost);
    end
  end
  % Should fetchNext raise a failed future's error again, the points not answered yet are
  % taken one by one.
  for j = find(~answered)
    try
      [f(j), err(j), failures{j}] = fetchOutputs(futures(j));
    catch lost
      [f(j), err(j)] = deal(NaN, 1);
      failures{j} = lostPoint(lost);
    end
  end
end

function failure = lostPoint(lost)
  failure = struct('identifier', 'talmir:hostLost', 'message', ...
                   sprintf('its worker of the parallel pool failed: %s', lost.message));
end
