function [f, err, failures, inWorkers] = talmirEvaluateBatch(fun, X, workers)
%TALMIREVALUATEBATCH  Evaluates fun at every column of X on the parallel engine at hand.
%
%   [f, err] = talmirEvaluateBatch(fun, X)
%   [f, err] = talmirEvaluateBatch(fun, X, workers)
%   [f, err] = talmirEvaluateBatch(fun, X, connections)
%   [f, err, failures, inWorkers] = talmirEvaluateBatch(...)
%
%   fun is a function handle or name, called as fun(x) with x one column of X (n-by-1);
%   X is n-by-k. f(j) is the value at column j and err(j) its error flag, both 1-by-k: a
%   call of fun that raises an error gives f(j) = NaN and err(j) = 1, and leaves the other
%   points as they are; failures{j} says what went wrong there (the fields identifier and
%   message of fun's error, as talmirSafeCall gives them, also from a worker process), and
%   inWorkers(j) whether column j was evaluated by a worker process (not in the session). With
%   p.vectorized = true, matlabTalmir hands its batches to such a
%   function:
%       p.f = 'myBatch';   % function [f, err] = myBatch(X), f = talmirEvaluateBatch(@obj, X)
%       p.vectorized = true;
%   and talmir does so itself with the option UseParallel.
%
%   workers may also be a cluster: the connections pconnect returned (Octave's package
%   'parallel', pserver running on each host), or a cell of such values; each server takes up
%   to its local jobs of the points at a time (network_set(conns, 'nlocaljobs', j); else its
%   cores), and takes more as it answers. A server that drops out while it holds points loses
%   them: they are failed evaluations (failures{j}.identifier 'talmir:hostLost'), not sent
%   again, and the other servers go on; a server lost once takes no points for the rest of
%   the session; with no server left, the error talmir:clusterLost. In MATLAB, workers may be
%   a parallel pool (parpool of any cluster profile), taken as the current pool is below.
%   The MATLAB path was written against MATLAB's documentation and has not been run (this
%   code is tested with Octave only).
%
%   The engine: in MATLAB, the current parallel pool (gcp('nocreate')), one parfeval per
%   point, the answers taken with fetchNext; a point whose worker fails is a failed
%   evaluation (talmir:hostLost); in Octave, parcellfun of the package 'parallel' (Debian
%   octave-parallel) with 'workers' processes, the package loaded when needed; a batch that does not end (Ctrl-C)
%   ends them, where parcellfun would keep them until Octave exits. parcellfun starts its worker
%   processes anew for every batch, at some 0.08 s each here: all the cores (nproc()) lost
%   to one point after the other for an objective of 0.1 s. Without 'workers' (or 0) the
%   number is chosen for each batch: the time t of one point (the first point of the
%   session's first batch is evaluated here and timed; later batches use the last time
%   measured here, one point after the other) and the start-up cost c of a worker (0.08 s
%   until a parallel batch of the session measures it) give the fewest rounds for k points at w ~ sqrt(k t / c), at most nproc() and k; when no w > 1
%   beats k t, the batch is evaluated here, one point after the other. Without an
%   engine, the points are evaluated one after the other, and this is said once per
%   session. parcellfun runs on the local machine: for a cluster, pass its connections (or,
%   in MATLAB, open the pool on the cluster's profile: parpool('myCluster')).
  if ischar(fun)
    fun = str2func(fun);
  end
  k = size(X, 2);
  f = NaN(1, k);
  err = ones(1, k);
  failures = repmat({struct('identifier', '', 'message', '')}, 1, k);
  inWorkers = false(1, k);
  if k == 0
    return;
  end
  if nargin < 3 || isempty(workers)
    workers = 0;
  end
  if isClusterConnections(workers)
    [f, err, failures] = clusterBatch(fun, X, workers);
    inWorkers(:) = true;
    return;
  end
  if ~exist('OCTAVE_VERSION', 'builtin') && isa(workers, 'parallel.Pool')
    [f, err, failures] = poolBatch(fun, X, workers);
    inWorkers(:) = true;
    return;
  end
  % One point gains nothing from an engine (and a worker process costs its start).
  engine = 'none';
  if k > 1
    engine = talmirParallelEngine();
  end
  switch engine
    case 'parcellfun'
      first = 1;
      if workers <= 0
        [workers, f, err, failures, first] = chooseWorkers(fun, X);
      end
      if first <= k
        rest = first:k;
        if workers <= 1 || numel(rest) == 1
          started = tic;
          for j = rest
            [f(j), err(j), failures{j}] = talmirSafeCall(fun, X(:, j));
          end
          pointTime(toc(started) / numel(rest));
        else
          % A handle passed as an argument reaches the worker processes; one captured by an
          % anonymous function of this file's scope does not.
          w = min(workers, numel(rest));
          started = tic;
          % A batch that does not end normally (Ctrl-C, which parcellfun turns into the error
          % 'could not receive result' once a point under way returns) ends the worker
          % processes: they would stay alive until Octave exits.
          batchUnderWay(true);
          endWorkers = onCleanup(@endWorkersOfABrokenBatch);
          [values, flags, failures(rest)] = parcellfun(w, @talmirSafeCall, ...
                                                       repmat({fun}, 1, numel(rest)), ...
                                                       num2cell(X(:, rest), 1), ...
                                                       'UniformOutput', false, 'VerboseLevel', 0);
          batchUnderWay(false);
          inWorkers(rest) = true;
          f(rest) = cell2mat(values);
          err(rest) = cell2mat(flags);
          % The batch's own wall time tells the start-up cost of a worker:
          % wall = w c + ceil(points / w) t.
          if ~isempty(pointTime())
            rounds = ceil(numel(rest) / w);
            workerStartTime(max((toc(started) - rounds * pointTime()) / w, 1e-3));
          end
        end
      end
    case 'parfeval'
      [f, err, failures] = poolBatch(fun, X, gcp('nocreate'));
      inWorkers(:) = true;
    otherwise
      for j = 1:k
        [f(j), err(j), failures{j}] = talmirSafeCall(fun, X(:, j));
      end
  end
  f = reshape(double(f), 1, k);
  err = reshape(double(err), 1, k);
end

function yes = isClusterConnections(workers)
  % The connections of pconnect (Octave's package 'parallel'), or a cell of them.
  if iscell(workers) && ~isempty(workers)
    yes = all(cellfun(@(c) isa(c, 'pconnections'), workers));
  else
    yes = isa(workers, 'pconnections');
  end
end

function [workers, f, err, failures, first] = chooseWorkers(fun, X)
  % The number of worker processes for the batch X (see the help above). The first point is
  % evaluated here when the time of a point is not known yet: f, err, failures and first (the
  % first point left to evaluate) say so.
  k = size(X, 2);
  f = NaN(1, k);
  err = ones(1, k);
  failures = repmat({struct('identifier', '', 'message', '')}, 1, k);
  first = 1;
  pointSeconds = pointTime();
  if isempty(pointSeconds)
    started = tic;
    [f(1), err(1), failures{1}] = talmirSafeCall(fun, X(:, 1));
    pointSeconds = pointTime(toc(started));
    first = 2;
  end
  startSeconds = workerStartTime();
  left = k - first + 1;
  % Wall time of w workers: w c to start them, ceil(left / w) t to evaluate.
  best = left * pointSeconds;
  workers = 1;
  for w = 2:min(nproc(), left)
    wall = w * startSeconds + ceil(left / w) * pointSeconds;
    if wall < best
      best = wall;
      workers = w;
    end
  end
end

function underWay = batchUnderWay(value)
  % Whether a batch of parcellfun is under way (set with value).
  persistent state
  if nargin > 0
    state = value;
  end
  underWay = isequal(state, true);
end

function endWorkersOfABrokenBatch()
  % parcellfun keeps its worker processes for the next call: after a batch that did not end,
  % they are ended (parcellfun_set_nproc(0)), and the next batch starts new ones.
  if batchUnderWay()
    batchUnderWay(false);
    try
      parcellfun_set_nproc(0);
    catch
    end
  end
end

function seconds = pointTime(measured)
  % The last time of one point measured in this process (empty before the first); with an
  % argument, that time becomes the last one.
  persistent last
  if nargin > 0
    last = measured;
  end
  seconds = last;
end

function seconds = workerStartTime(measured)
  % The start-up cost of one worker process of parcellfun: 0.08 s, as measured on the
  % benchmark's machine, until a parallel batch of the session measures it; with an
  % argument, the measured cost becomes the one used.
  persistent last
  if isempty(last)
    last = 0.08;
  end
  if nargin > 0
    last = measured;
  end
  seconds = last;
end

function engine = talmirParallelEngine()
  % 'parcellfun', 'parfeval' or 'none'; the Octave package is loaded once, a missing engine
  % is reported once per session.
  persistent triedPackage reported
  engine = 'none';
  if exist('OCTAVE_VERSION', 'builtin')
    if ~exist('parcellfun', 'file') && isempty(triedPackage)
      triedPackage = true;
      try
        pkg('load', 'parallel');
      catch
      end
    end
    if exist('parcellfun', 'file')
      engine = 'parcellfun';
    end
    why = 'the Octave package ''parallel'' (parcellfun) is not installed';
  else
    if exist('gcp', 'file') && ~isempty(gcp('nocreate'))
      engine = 'parfeval';
    end
    why = 'no parallel pool is open (parpool)';
  end
  if strcmp(engine, 'none') && isempty(reported)
    reported = true;
    fprintf(['talmir: no parallel engine: %s; the points of a batch are evaluated ', ...
             'one after the other.\n'], why);
  end
end
