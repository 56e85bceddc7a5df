function f = clusterObjective(x, doomed, markerFolder)
% clusterObjective  A smooth objective in three variables, its minimum at [1; -0.5; 0.25].
% At the point doomed (bit for bit; [] for none) it writes its process id into the file
% markerFolder/doomed, the sign that the point is under way, and does not return: the test
% kills that process (should nobody do so within 10 minutes, it fails there). With
% markerFolder '', it fails there at once, as the point would if it ended its server again.
  if nargin > 1 && ~isempty(doomed) && isequal(x(:), doomed(:))
    if isempty(markerFolder)
      error('test:lost', 'the point ended its server');
    end
    partial = fullfile(markerFolder, 'doomed.partial');
    fid = fopen(partial, 'w');
    fprintf(fid, '%d\n', getpid());
    fclose(fid);
    rename(partial, fullfile(markerFolder, 'doomed'));
    for wait = 1:12000
      pause(0.05);
    end
    error('test:notKilled', 'the doomed point was not killed');
  end
  c = [1; -0.5; 0.25];
  f = sum((x(:) - c) .^ 2) + 0.5 * (x(1) - c(1)) * (x(2) - c(2));
end
