function [f, err, failures] = clusterBatch(fun, X, connections)
% clusterBatch  fun at the columns of X on the servers of a cluster of Octave's package
% 'parallel' (pserver on each host): connections is what pconnect returned, or a cell of such
% values (several networks). Each server takes up to its number of local jobs (nlocaljobs,
% else its cores) of the points left, evaluates them there with parcellfun (cellfun for one
% job) under an error handler, and takes more when it answers: the scheduling of netcellfun,
% on the package's own rfeval, select_sockets and precv. netcellfun itself ends the whole call
% and closes every connection when one host drops out; here the other servers keep their
% points:
%   - a server that fails while it holds points (its process died, its host dropped out)
%     loses them: they are failed evaluations (identifier talmir:hostLost), not sent again,
%     for a point may be what ended its server and would end the next one too;
%   - a server that cannot take points (its connection is closed) gets none, and the
%     points go to the others;
%   - a server that failed once is left out for the rest of the session, and so is one that
%     held points of a batch that did not end (Ctrl-C): its answer, still to come, belongs to
%     no later batch.
% Without any server left and points not yet evaluated, the error talmir:clusterLost.
% f, err and failures as talmirEvaluateBatch gives them (all points in workers).
  k = size(X, 2);
  f = NaN(1, k);
  err = ones(1, k);
  failures = repmat({struct('identifier', '', 'message', '')}, 1, k);
  for key = inFlight()
    lostServers(key{1});
  end
  inFlight('clear');
  servers = liveServers(connections);
  left = 1:k;
  held = cell(1, numel(servers));
  while ~isempty(left) || any(~cellfun(@isempty, held))
    for s = 1:numel(servers)
      if isempty(left)
        break;
      end
      if ~isempty(held{s}) || servers(s).lost
        continue;
      end
      points = left(1:min(servers(s).jobs, numel(left)));
      try
        rfeval(remoteCall(servers(s).jobs, numel(points)), fun, num2cell(X(:, points), 1), ...
               4, [], servers(s).connection);
      catch
        servers(s) = loseServer(servers(s));
        continue;
      end
      held{s} = points;
      inFlight('add', servers(s).key);
      left = left(numel(points) + 1:end);
    end
    busy = find(~cellfun(@isempty, held));
    if isempty(busy)
      if ~isempty(left)
        error('talmir:clusterLost', ['talmir: no server of ParallelConnections takes ', ...
                                     'points any more (%d point(s) of the batch left).'], ...
              numel(left));
      end
      break;
    end
    s = waitForAnswer(servers(busy));
    s = busy(s);
    points = held{s};
    held{s} = [];
    inFlight('remove', servers(s).key);
    try
      results = precv(servers(s).connection);
      if ~(iscell(results) && numel(results) == 4 && all(cellfun(@numel, results) == numel(points)))
        error('talmir:hostLost', 'its answer is not the outputs of its %d point(s)', ...
              numel(points));
      end
    catch lost
      servers(s) = loseServer(servers(s));
      for j = points
        failures{j} = struct('identifier', 'talmir:hostLost', 'message', ...
                             sprintf('its server (%s) dropped out: %s', servers(s).name, ...
                                     lost.message));
      end
      continue;
    end
    for i = 1:numel(points)
      [f(points(i)), err(points(i)), failures{points(i)}] = ...
          checkedValue(results{1}{i}, results{2}{i}, results{3}{i}, results{4}{i});
    end
  end
end

function call = remoteCall(jobs, count)
  % What a server runs on its points: fun under an error handler (the package's guard), the
  % outputs value, flag, message and identifier of each point.
  evaluate = @(fun, x) deal(fun(x), 0, '', '');
  failed = @(e, varargin) deal(NaN, 1, e.message, e.identifier);
  if jobs > 1 && count > 1
    call = @(fun, xs) parcellfun(min(jobs, numel(xs)), @(x) evaluate(fun, x), xs, ...
                                 'ErrorHandler', failed, 'UniformOutput', false, ...
                                 'VerboseLevel', 0);
  else
    call = @(fun, xs) cellfun(@(x) evaluate(fun, x), xs, 'ErrorHandler', failed, ...
                              'UniformOutput', false);
  end
end

function [f, err, failure] = checkedValue(value, flag, message, identifier)
  % A point's outputs from its server, held to what talmirSafeCall asks of fun.
  failure = struct('identifier', identifier, 'message', message);
  f = NaN;
  err = 1;
  if flag ~= 0
    return;
  end
  if ~(isnumeric(value) && isreal(value) && numel(value) == 1)
    failure.message = sprintf('fun returned a %s %s value; it must return a real scalar', ...
                              mat2str(size(value)), class(value));
    return;
  end
  f = double(value);
  err = 0;
end

function s = waitForAnswer(servers)
  % The index of a server whose answer is there, or whose connection failed (precv then
  % says so). A server is asked in turn with a short timeout, so that one connection's error
  % names its own server.
  while true
    for s = 1:numel(servers)
      try
        if ~isempty(select_sockets(servers(s).connection, 0.05))
          return;
        end
      catch
        return;
      end
    end
  end
end

function servers = liveServers(connections)
  % One entry per server of the connections not left out before: connection (that server
  % alone), name, jobs (its local jobs) and lost.
  if ~iscell(connections)
    connections = {connections};
  end
  servers = struct('connection', {}, 'name', {}, 'jobs', {}, 'lost', {}, 'key', {});
  for c = 1:numel(connections)
    info = network_get_info(connections{c});
    for i = find(~[info.local_machine] & [info.open])
      key = sprintf('%s/%d', info(i).network_id, info(i).real_node_id);
      if any(strcmp(key, lostServers()))
        continue;
      end
      jobs = info(i).nlocaljobs;
      if jobs == 0
        jobs = info(i).nproc;
      end
      servers(end + 1) = struct('connection', connections{c}(i), 'name', info(i).peername, ...
                                'jobs', max(jobs, 1), 'lost', false, 'key', key);
    end
  end
  if isempty(servers)
    error('talmir:clusterLost', 'talmir: ParallelConnections holds no open server.');
  end
end

function server = loseServer(server)
  server.lost = true;
  lostServers(server.key);
end

function keys = lostServers(key)
  % The servers left out in this session (network id and node of each).
  persistent lost
  if isempty(lost)
    lost = {};
  end
  if nargin > 0
    lost{end + 1} = key;
  end
  keys = lost;
end

function keys = inFlight(action, key)
  % The servers holding points of the batch under way ('add', 'remove', 'clear').
  persistent held
  if isempty(held)
    held = {};
  end
  if nargin > 0
    switch action
      case 'add'
        held{end + 1} = key;
      case 'remove'
        held(strcmp(held, key)) = [];
      case 'clear'
        held = {};
    end
  end
  keys = held;
end
