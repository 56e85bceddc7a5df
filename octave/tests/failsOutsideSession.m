function f = failsOutsideSession(x, sessionPid)
% failsOutsideSession  clusterObjective in the session whose process id is sessionPid; an
% error in any other process (a server of a cluster, a worker).
  if getpid() ~= sessionPid
    error('test:outside', 'evaluated outside the session');
  end
  f = clusterObjective(x);
end
