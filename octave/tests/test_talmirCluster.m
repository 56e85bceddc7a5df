function cases = test_talmirCluster()
% ParallelConnections on a cluster of Octave's package 'parallel', on this machine only: one
% pserver on 127.0.0.1 (pconnect reaches a server on its fixed ports only, and a machine runs
% one pserver per host name), with two client connections to it, each its own server process
% ("host"), one local job each. Skipped, with a message, without the package, its server
% program, or with a pserver already running here. Every process the test starts is ended
% when the case ends, also when it fails.
  cases = {@clusterRunIsThePlainRun, @killedServerLosesOnlyItsPoints, ...
           @roundsOfSeveralPointsOnTheCluster};
end

function opts = options(varargin)
  opts = struct('Display', 'off', 'InitialStep', 0.25, 'StepTolerance', 1e-6, varargin{:});
end

function [x, fval, output] = solve(fun, opts)
  [x, fval, exitflag, output] = talmir(fun, zeros(3, 1), [], [], [], [], [], [], [], opts);
  assert(exitflag > 0, 'exitflag %d: %s', exitflag, output.message);
end

function clusterRunIsThePlainRun()
  cluster = startCluster('clusterRunIsThePlainRun');
  if isempty(cluster)
    return;
  end
  [x, fval, output] = solve(@clusterObjective, options());
  % One network of servers, and two networks in a cell.
  for connections = {cluster.connections{1}, cluster.connections}
    [xc, fvalc, outputC] = solve(@clusterObjective, ...
                                 options('ParallelConnections', connections));
    assert(isequaln(outputC.trace, output.trace) && isequal(xc, x) && fvalc == fval, ...
           'the run through the cluster is another run');
    assert(outputC.funcCount == output.funcCount, '%d evaluations, not %d', ...
           outputC.funcCount, output.funcCount);
  end
  % The points of a batch are evaluated by the server processes: an objective that fails
  % outside this session fails them all there.
  me = getpid();
  assertError(@() talmir(@(x) failsOutsideSession(x, me), zeros(3, 1), [], [], [], [], [], ...
                         [], [], options('ParallelConnections', {cluster.connections})), ...
              'talmir:parallelFailed', 'in the worker processes');
end

function killedServerLosesOnlyItsPoints()
  cluster = startCluster('killedServerLosesOnlyItsPoints');
  if isempty(cluster)
    return;
  end
  [x, fval, output] = solve(@clusterObjective, options());
  % The first point of the first batch never returns on its server; the watcher kills that
  % server process once the point is under way.
  doomed = output.trace(2, 1:3)';
  watcher = startWatcher(cluster.folder);
  endWatcher = onCleanup(@() endWatcherIfRunning(watcher));
  % fun is sent to the servers with what it holds: the folder, not the connections.
  folder = cluster.folder;
  checkpoint = fullfile(folder, 'run.mat');
  [xk, fvalk, outputK] = solve(@(x) clusterObjective(x, doomed, folder), ...
                               options('ParallelConnections', {cluster.connections}, ...
                                       'CheckpointFile', checkpoint));
  assert(exist(fullfile(cluster.folder, 'killed'), 'file') == 2, 'the watcher killed nothing');
  row = find(ismember(outputK.trace(:, 1:3), doomed', 'rows'));
  assert(isscalar(row) && outputK.trace(row, 5) ~= 0, 'the lost point is not a failed evaluation');
  batch = 2:4;
  assert(all(outputK.trace(setdiff(batch, row), 5) == 0) && ...
         isequal(outputK.trace(setdiff(batch, row), 4), output.trace(setdiff(batch, row), 4)), ...
         'the other points of the batch lost their values');
  assert(outputK.funcCount > 4 && norm(xk - x) < 1e-3, 'the run did not go on to the answer');
  % A checkpoint written after any batch resumes to the same answer, without the cluster.
  % Its failed lines are tried again: the lost point fails again, as it would if it ended
  % its server again.
  saved = load(checkpoint);
  assert(isequaln(saved.trace, outputK.trace), 'the checkpoint is not the trace');
  failingAgain = @(x) clusterObjective(x, doomed, '');
  for cut = [4, rows(saved.trace)]
    trace = saved.trace(1:cut, :);
    save('-mat', checkpoint, 'trace');
    [xr, fvalr, outputR] = solve(failingAgain, options('InitialTrace', checkpoint));
    assert(isequal(xr, xk) && fvalr == fvalk, '%d lines: the resumed run ends elsewhere', cut);
    assert(outputR.funcCount == rows(outputK.trace) - cut + 1, ...
           '%d lines: %d evaluations', cut, outputR.funcCount);
  end
  % The lost server takes no more points: the next run goes through the one left.
  [xa, fvala] = solve(@clusterObjective, ...
                      options('ParallelConnections', {cluster.connections}));
  assert(isequal(xa, x) && fvala == fval, 'with one server lost: another run');
end

function roundsOfSeveralPointsOnTheCluster()
  % BatchSize 3: the rounds of the method go to the servers as batches, and the run is the
  % one of the same rounds through UseVectorized; a server killed while it holds a point of a
  % round after the first model loses that point only, as a failed evaluation, and the run
  % goes on to the answer.
  cluster = startCluster('roundsOfSeveralPointsOnTheCluster');
  if isempty(cluster)
    return;
  end
  columnsOf = @(X) arrayfun(@(j) clusterObjective(X(:, j)), 1:columns(X));
  [x, fval, output] = solve(columnsOf, options('UseVectorized', true, 'BatchSize', 3));
  sizes = accumarray(output.traceRounds, 1);
  later = find((1:numel(sizes))' > 2 & sizes > 1, 1);
  assert(~isempty(later) && all(sizes(3:end) <= 3), 'rounds %s', mat2str(sizes'));
  [xc, fvalc, outputC] = solve(@clusterObjective, ...
                               options('ParallelConnections', {cluster.connections}, ...
                                       'BatchSize', 3));
  assert(isequaln(outputC.trace, output.trace) && isequal(xc, x) && fvalc == fval && ...
         isequal(outputC.traceRounds, output.traceRounds), ...
         'the rounds through the cluster are another run');
  % The first point of the first later round of several points never returns on its server.
  inRound = find(output.traceRounds == later);
  doomed = output.trace(inRound(1), 1:3)';
  watcher = startWatcher(cluster.folder);
  endWatcher = onCleanup(@() endWatcherIfRunning(watcher));
  folder = cluster.folder;
  [xk, ~, outputK] = solve(@(x) clusterObjective(x, doomed, folder), ...
                           options('ParallelConnections', {cluster.connections}, ...
                                   'BatchSize', 3));
  assert(exist(fullfile(cluster.folder, 'killed'), 'file') == 2, 'the watcher killed nothing');
  assert(isequaln(outputK.trace(1:inRound(1) - 1, :), output.trace(1:inRound(1) - 1, :)), ...
         'the run before the lost point is another run');
  assert(outputK.trace(inRound(1), 5) ~= 0, 'the lost point is not a failed evaluation');
  others = inRound(2:end);
  assert(isequal(outputK.trace(others, 1:4), output.trace(others, 1:4)) && ...
         isequal(outputK.traceRounds(others), output.traceRounds(others)), ...
         'the other points of its round lost their values');
  assert(norm(xk - x) < 1e-3, 'the run did not go on to the answer');
end

% ---- the cluster on localhost ----

function cluster = startCluster(caseName)
  % One pserver on 127.0.0.1 and two connections to it (struct: connections, a cell of the two
  % pconnect values; folder, a temporary folder; ended by the onCleanup the caller keeps in
  % cluster.cleanup), or [] with a printed reason.
  cluster = [];
  why = '';
  if exist('pconnect', 'file') == 0
    try
      pkg('load', 'parallel');
    catch
    end
  end
  server = '/usr/libexec/octave-pserver';
  pidFile = sprintf('/tmp/.octave-%s.pid', strtrim(gethostname()));
  prefix = '';
  if exist('pconnect', 'file') == 0
    why = 'the Octave package parallel (octave-parallel) is not installed';
  elseif exist(server, 'file') ~= 2
    why = sprintf('the server program %s is not there', server);
  elseif exist(pidFile, 'file')
    why = sprintf('a pserver already runs on this machine (%s)', pidFile);
  elseif getuid() == 0
    % pserver refuses to run as root: it runs as nobody.
    if system('command -v setpriv >/dev/null') ~= 0
      why = 'running as root, and setpriv (to run pserver as nobody) is not there';
    end
    prefix = 'setpriv --reuid=nobody --regid=nogroup --clear-groups ';
  end
  if ~isempty(why)
    printf('SKIPPED %s: %s\n', caseName, why);
    return;
  end
  folder = tempname();
  mkdir(folder);
  % The server processes (nobody) write their markers there.
  system(sprintf('chmod 777 %s', folder));
  % The server writes its process id once it listens. It cannot listen while its ports
  % are still held by the connections of a server that ended a moment ago (TIME_WAIT, up to
  % a minute): started again, for up to 120 s.
  pids = [];
  for attempt = 1:24
    [status, text] = system(sprintf('%senv HOME=%s %s --octave-binary=%s --no-auth 2>&1', ...
                                    prefix, folder, server, ...
                                    fullfile(OCTAVE_HOME(), 'bin', 'octave-cli')));
    for wait = 1:50
      pids = readPid(pidFile);
      if status ~= 0 || ~isempty(pids)
        break;
      end
      pause(0.1);
    end
    if status ~= 0 || ~isempty(pids)
      break;
    end
  end
  try
    if status ~= 0 || isempty(pids)
      error('test:noServer', 'pserver did not start (%d): %s', status, strtrim(text));
    end
    connections = {connect(), connect()};
    for c = 1:2
      answer = rfeval(@getpid, 1, [], connections{c}(2));
      pids(end + 1) = answer{1};
    end
  catch failed
    endCluster(pids, folder, pidFile);
    printf('SKIPPED %s: %s\n', caseName, failed.message);
    return;
  end
  cluster = struct('connections', {connections}, 'folder', folder, 'pids', pids);
  cluster.cleanup = onCleanup(@() endCluster(pids, folder, pidFile, connections));
end

function c = connect()
  % The server may take a moment to listen after its start: tried for up to 60 s.
  for attempt = 1:600
    try
      c = pconnect({'127.0.0.1'}, struct('use_tls', false));
      network_set(c, 'nlocaljobs', 1);
      return;
    catch failed
      pause(0.1);
    end
  end
  rethrow(failed);
end

function pid = readPid(file)
  pid = [];
  fid = fopen(file, 'r');
  if fid >= 0
    pid = fscanf(fid, '%d', 1);
    fclose(fid);
  end
end

function endCluster(pids, folder, pidFile, connections)
  % pids: the server's own process first, then those it started for the connections. The
  % connections are closed from here first, so that the server's ports are free at once.
  if nargin > 3
    for c = 1:numel(connections)
      try
        sclose(connections{c});
      catch
      end
    end
  end
  endProcesses(pids);
  if ~isempty(pids) && isequal(readPid(pidFile), pids(1))
    delete(pidFile);
  end
  removeFolder(folder);
end

function endProcesses(pids)
  for pid = pids(:)'
    if pid > 1
      try
        kill(pid, 9);
      catch
        % Ended already.
      end
    end
  end
end

function removeFolder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end

function endWatcherIfRunning(pid)
  % The watcher ends by itself once it has killed; its process id is taken only while it is
  % still the watcher.
  [status, line] = system(sprintf('cat /proc/%d/cmdline 2>/dev/null', pid));
  if status == 0 && ~isempty(strfind(line, 'killWhenMarked'))
    endProcesses(pid);
  end
end

function pid = startWatcher(folder)
  here = fileparts(mfilename('fullpath'));
  [status, text] = system(sprintf('bash %s %s >/dev/null 2>&1 & echo $!', ...
                                  fullfile(here, 'killWhenMarked.sh'), folder));
  assert(status == 0, 'the watcher did not start: %s', text);
  pid = str2double(text);
end
