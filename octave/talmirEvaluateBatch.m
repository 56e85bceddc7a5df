function [f, err] = talmirEvaluateBatch(fun, X, workers)
%TALMIREVALUATEBATCH  Evaluates fun at every column of X on the parallel engine at hand.
%
%   [f, err] = talmirEvaluateBatch(fun, X)
%   [f, err] = talmirEvaluateBatch(fun, X, workers)
%
%   fun is a function handle or name, called as fun(x) with x one column of X (n-by-1);
%   X is n-by-k. f(j) is the value at column j and err(j) its error flag, both 1-by-k: a
%   call of fun that raises an error gives f(j) = NaN and err(j) = 1, and leaves the other
%   points as they are. With p.vectorized = true, matlabTalmir hands its batches to such a
%   function:
%       p.f = 'myBatch';   % function [f, err] = myBatch(X), f = talmirEvaluateBatch(@obj, X)
%       p.vectorized = true;
%   and talmir does so itself with the option UseParallel.
%
%   The engine: in MATLAB, the current parallel pool (gcp('nocreate')), one parfeval per
%   point; in Octave, parcellfun of the package 'parallel' (Debian octave-parallel) with
%   'workers' processes (default nproc()), the package loaded when needed. Without an
%   engine, the points are evaluated one after the other, and this is said once per
%   session. To spread the points over a cluster, open the pool on the cluster's profile
%   before the call (MATLAB: parpool('myCluster')); parcellfun runs on the local machine.
  if ischar(fun)
    fun = str2func(fun);
  end
  k = size(X, 2);
  f = NaN(1, k);
  err = ones(1, k);
  if k == 0
    return;
  end
  if nargin < 3 || isempty(workers)
    workers = 0;
  end
  % One point gains nothing from an engine (and a worker process costs its start).
  engine = 'none';
  if k > 1
    engine = talmirParallelEngine();
  end
  switch engine
    case 'parcellfun'
      if workers <= 0
        workers = nproc();
      end
      % A handle passed as an argument reaches the worker processes; one captured by an
      % anonymous function of this file's scope does not.
      [f, err] = parcellfun(min(workers, k), @talmirSafeCall, repmat({fun}, 1, k), ...
                            num2cell(X, 1), 'UniformOutput', true, 'VerboseLevel', 0);
    case 'parfeval'
      pool = gcp('nocreate');
      futures = cell(1, k);
      for j = 1:k
        futures{j} = parfeval(pool, @talmirSafeCall, 2, fun, X(:, j));
      end
      for j = 1:k
        [f(j), err(j)] = fetchOutputs(futures{j});
      end
    otherwise
      for j = 1:k
        [f(j), err(j)] = talmirSafeCall(fun, X(:, j));
      end
  end
  f = reshape(double(f), 1, k);
  err = reshape(double(err), 1, k);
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
