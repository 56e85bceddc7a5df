function f = endlessInWorkers(x, sessionPid, markerFolder)
% endlessInWorkers  sum(x.^2) in the session whose process id is sessionPid; in any other
% process (a worker of UseParallel) it writes a file into markerFolder, the sign that a batch
% is under way, and never returns.
  if getpid() == sessionPid
    f = sum(x(:) .^ 2);
    return;
  end
  fclose(fopen(fullfile(markerFolder, sprintf('worker%d', getpid())), 'w'));
  while true
    pause(0.05);
  end
end
