function writeCheckpoint(problem, Y, F)
% writeCheckpoint  Appends the evaluations (one point per row of Y, the values fun gave in
% the cell F) to the checkpoint lines, as the core records them (an error or a value that is
% not a finite real scalar is flag 1), and writes the file: a temporary file first, then
% renamed over it, so that the file is a complete trace at every moment, also when the
% process is killed while writing. A write that fails is said once, and the run goes on: the
% checkpoint never changes what the run does.
  if isempty(problem.checkpoint)
    return;
  end
  m = size(Y, 1);
  lines = zeros(m, size(Y, 2) + 2);
  for j = 1:m
    f = F{j};
    value = NaN;
    if isnumeric(f) && ~isempty(f)
      value = double(real(f(1)));
    end
    flag = double(~(isnumeric(f) && isreal(f) && isscalar(f) && isfinite(f)));
    lines(j, :) = [Y(j, :), value, flag];
  end
  coreTrace = runRecords('checkpoint', problem.id, lines);
  trace = coreTrace;
  if problem.eliminated
    k = size(problem.Z, 2);
    trace = [bsxfun(@plus, problem.xp', coreTrace(:, 1:k) * problem.Z'), coreTrace(:, k + 1:end)];
  end
  file = problem.checkpoint;
  temporary = [file, '.partial'];
  % MAT files keep every double bit for bit: a resumed run finds the points it asks for.
  try
    if exist('OCTAVE_VERSION', 'builtin')
      save('-mat', temporary, 'trace');
      [status, message] = rename(temporary, file);
    else
      save(temporary, 'trace', '-mat');
      [ok, message] = movefile(temporary, file, 'f');
      status = double(~ok);
    end
  catch err
    status = 1;
    message = err.message;
  end
  if status ~= 0 && ~runRecords('get', problem.id, 'checkpointWarned')
    runRecords('set', problem.id, 'checkpointWarned', true);
    warning('talmir:checkpointFailed', ['talmir: cannot write CheckpointFile ''%s'' (%s); ', ...
            'the run goes on without it, and tries again after every evaluation.'], file, message);
  end
end
