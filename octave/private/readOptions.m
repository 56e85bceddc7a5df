function opts = readOptions(options, n)
% readOptions  talmir's options (a struct, or the result of optimset) checked and completed
% with the defaults. Names are case-insensitive; fields holding [] are ignored. An option of
% fmincon that has no meaning here is ignored, with one warning talmir:ignoredOption that says
% what talmir does instead; any other unknown name is an error, which proposes the known
% option it may be a misspelling of. Everything that can be refused is refused here, before
% the first evaluation.
  names = knownOptions();
  keys = lower(names);
  values = cell(size(names));
  ignored = ignoredOptions();
  if ~isempty(options)
    if ~isstruct(options) || numel(options) ~= 1
      error('talmir:badOptions', 'talmir: options must be a struct (for instance from optimset).');
    end
    fields = fieldnames(options);
    unknown = {};
    ignoring = {};
    for i = 1:numel(fields)
      value = options.(fields{i});
      if isempty(value) && ~isa(value, 'function_handle')
        continue;
      end
      j = find(strcmpi(fields{i}, keys));
      instead = find(strcmpi(fields{i}, ignored(:, 1)));
      if ~isempty(j)
        values{j} = value;
      elseif ~isempty(instead)
        ignoring{end + 1} = sprintf('%s (%s)', ignored{instead, 1}, ignored{instead, 2});
      else
        unknown{end + 1} = [fields{i}, nearestName(fields{i}, names)];
      end
    end
    if ~isempty(unknown)
      error('talmir:unknownOption', 'talmir: unknown option(s): %s.', strjoin(unknown, ', '));
    end
    if ~isempty(ignoring)
      warning('talmir:ignoredOption', 'talmir: ignored option(s) of fmincon: %s.', ...
              strjoin(ignoring, '; '));
    end
  end
  value = @(name) values{strcmp(name, keys)};
  either = @(a, b) pickAlias(value(a), value(b), a, b);

  opts.display = 'final';
  if ~isempty(value('display'))
    d = value('display');
    if ~ischar(d)
      error('talmir:badOption', 'talmir: Display must be a character string.');
    end
    d = regexprep(lower(d), '-detailed$', '');
    switch d
      case {'off', 'none'}
        opts.display = 'off';
      case {'iter', 'final', 'notify'}
        opts.display = d;
      otherwise
        error('talmir:badOption', 'talmir: Display must be ''off'', ''iter'', ''final'' or ''notify''.');
    end
  end
  % The core prints everything with 'iter'; the summary line of the other modes is talmir's.
  opts.coreDisplay = 'off';
  if strcmp(opts.display, 'iter')
    opts.coreDisplay = 'iter';
  end

  opts.maxFunEvals = readCount(either('maxfunctionevaluations', 'maxfunevals'), ...
                               'MaxFunctionEvaluations', 500 * n, 1);
  opts.maxIter = readCount(either('maxiterations', 'maxiter'), 'MaxIterations', Inf, 0);

  f = value('outputfcn');
  if isempty(f)
    opts.outputFcns = {};
  elseif iscell(f)
    opts.outputFcns = cellfun(@(g) toFunction(g, 'OutputFcn', true), f(:)', 'UniformOutput', false);
  else
    opts.outputFcns = {toFunction(f, 'OutputFcn', true)};
  end

  opts.typicalX = value('typicalx');
  if ~isempty(opts.typicalX)
    t = opts.typicalX;
    if ~isnumeric(t) || ~isreal(t) || numel(t) ~= n || ~all(isfinite(t(:))) || any(t(:) == 0)
      error('talmir:badOption', 'talmir: TypicalX must hold numel(x0) = %d finite non-zero values.', n);
    end
    opts.typicalX = double(t(:));
  end

  opts.rhoStart = readPositive(value('initialstep'), 'InitialStep', 0.1, false);
  opts.rhoEnd = readPositive(either('steptolerance', 'tolx'), 'StepTolerance', 1e-6, true);
  if opts.rhoEnd > opts.rhoStart
    error('talmir:badOption', 'talmir: StepTolerance (%g) must not exceed InitialStep (%g).', ...
          opts.rhoEnd, opts.rhoStart);
  end
  % Batches: 'vectorized' (fun takes a matrix), 'parallel' (one call per point, spread over
  % the engine), 'none'.
  opts.batchMode = 'none';
  opts.workers = 0;
  if readSwitch(value('usevectorized'), 'UseVectorized')
    opts.batchMode = 'vectorized';
  else
    w = value('useparallel');
    if ~isempty(w) && ~islogical(w) && ...
       ~(isnumeric(w) && isscalar(w) && isreal(w) && w >= 0 && w == floor(w) && isfinite(w))
      error('talmir:badOption', ['talmir: UseParallel must be true, false or a whole ', ...
                                 'number of worker processes (>= 1).']);
    end
    if isnumeric(w) && isscalar(w) && w >= 1
      opts.batchMode = 'parallel';
      opts.workers = double(w);
    elseif readSwitch(w, 'UseParallel')
      opts.batchMode = 'parallel';
    end
    cluster = value('parallelconnections');
    if ~isempty(cluster)
      if ~isClusterValue(cluster)
        error('talmir:badOption', ['talmir: ParallelConnections must be the connections of ', ...
                                   'pconnect (or a cell of them), or a MATLAB parallel pool.']);
      end
      opts.batchMode = 'parallel';
      opts.workers = cluster;
    end
  end
  % BatchSize: the most points of one round of the method (p.batchSize); by default the
  % workers of UseParallel (nproc() with true), else 1.
  opts.batchSize = 1;
  if strcmp(opts.batchMode, 'parallel')
    if isnumeric(opts.workers) && isscalar(opts.workers) && opts.workers >= 1
      opts.batchSize = opts.workers;
    elseif isnumeric(opts.workers) && isempty(cluster)
      opts.batchSize = nproc();
    end
  end
  q = value('batchsize');
  if ~isempty(q)
    if ~(isnumeric(q) && isscalar(q) && isreal(q) && isfinite(q) && q >= 1 && q == floor(q) ...
         && q < 2^31)
      error('talmir:badOption', 'talmir: BatchSize must be a whole number >= 1.');
    end
    opts.batchSize = double(q);
  end
  opts.honourLinear = true;
  if ~isempty(value('honourlinear'))
    opts.honourLinear = readSwitch(value('honourlinear'), 'HonourLinear');
  end
  opts.initialPoints = value('initialpoints');
  if ~isempty(opts.initialPoints) && ~(ischar(opts.initialPoints) && ...
                                       any(strcmp(opts.initialPoints, {'full', 'n+1', '2n+1'})))
    error('talmir:badOption', 'talmir: InitialPoints must be ''full'', ''n+1'' or ''2n+1''.');
  end
  opts.stopOnProgrammingErrors = true;
  if ~isempty(value('programmingerrors'))
    p = value('programmingerrors');
    if ~ischar(p) || ~any(strcmp(p, {'stop', 'fail'}))
      error('talmir:badOption', 'talmir: ProgrammingErrors must be ''stop'' or ''fail''.');
    end
    opts.stopOnProgrammingErrors = strcmp(p, 'stop');
  end
  opts.initialTrace = readInitialTrace(value('initialtrace'), n);
  opts.checkpointFile = readCheckpointFile(value('checkpointfile'));

  % Automatic rescaling maps the problem to unit scale, where larger samples make no sense.
  if isempty(opts.typicalX) && opts.rhoStart > 0.5
    error('talmir:badOption', ['talmir: InitialStep must be at most 0.5 with automatic ', ...
                               'rescaling; give TypicalX to set the scale yourself.']);
  end
end

function names = knownOptions()
  % Every option, and the aliases fmincon's older names give (the canonical spelling, which
  % the message of an unknown option proposes).
  names = {'Display', 'MaxFunctionEvaluations', 'MaxFunEvals', 'MaxIterations', 'MaxIter', ...
           'OutputFcn', 'TypicalX', 'InitialStep', 'StepTolerance', 'TolX', ...
           'UseVectorized', 'UseParallel', 'InitialTrace', 'CheckpointFile', 'HonourLinear', ...
           'InitialPoints', 'ProgrammingErrors', 'ParallelConnections', 'BatchSize'};
end

function yes = isClusterValue(c)
  % The connections of Octave's pconnect (or a cell of them), or a MATLAB parallel pool.
  if iscell(c)
    yes = ~isempty(c) && all(cellfun(@(e) isa(e, 'pconnections'), c));
  else
    yes = isa(c, 'pconnections') || isa(c, 'parallel.Pool');
  end
end

function table = ignoredOptions()
  % The options of fmincon (both spellings) that have no meaning for talmir, each with what
  % talmir does instead. Those with a meaning are aliases of talmir's own (knownOptions).
  noDerivatives = 'talmir uses no derivatives: it models fun and nonlcon by interpolation';
  oneMethod = 'talmir has one method: a trust region on quadratic interpolation models';
  noTolFun = 'talmir stops when the sampling distance rho reaches StepTolerance';
  noTolCon = ['talmir judges the answer feasible by its own tolerances, relative to each ', ...
              'constraint (see exitflag -2)'];
  table = [cellfun(@(name) {name, noDerivatives}, {'SpecifyObjectiveGradient', 'GradObj', ...
             'SpecifyConstraintGradient', 'GradConstr', 'CheckGradients', 'DerivativeCheck', ...
             'HessianFcn', 'HessFcn', 'Hessian', 'HessianApproximation', ...
             'HessianMultiplyFcn', 'HessMult', 'FiniteDifferenceType', 'FinDiffType', ...
             'FiniteDifferenceStepSize', 'FinDiffRelStep', 'DiffMaxChange', 'DiffMinChange'}, ...
             'UniformOutput', false)'; ...
           cellfun(@(name) {name, oneMethod}, {'Algorithm', 'SubproblemAlgorithm', ...
             'LargeScale', 'BarrierParamUpdate', 'EnableFeasibilityMode', 'InitBarrierParam', ...
             'MaxProjCGIter', 'MaxSQPIter', 'TolProjCG', 'TolProjCGAbs', 'TolPCG', ...
             'MaxPCGIter', 'PrecondBandWidth', 'RelLineSrchBnd', 'RelLineSrchBndDuration'}, ...
             'UniformOutput', false)'; ...
           cellfun(@(name) {name, noTolFun}, {'TolFun', 'OptimalityTolerance', ...
             'FunctionTolerance', 'ObjectiveLimit'}, 'UniformOutput', false)'; ...
           cellfun(@(name) {name, noTolCon}, {'TolCon', 'ConstraintTolerance', 'TolConSQP'}, ...
             'UniformOutput', false)'];
  table = [vertcat(table{:}); ...
           {'InitTrustRegionRadius', 'the initial sampling distance is InitialStep'; ...
            'ScaleProblem', 'talmir rescales the variables itself (see TypicalX)'; ...
            'HonorBounds', 'talmir always keeps to the bounds (and HonourLinear to A*x <= b)'; ...
            'AlwaysHonorConstraints', ...
              'talmir always keeps to the bounds (and HonourLinear to A*x <= b)'; ...
            'PlotFcn', 'talmir draws nothing during the run: see OutputFcn and talmirPlot'; ...
            'PlotFcns', 'talmir draws nothing during the run: see OutputFcn and talmirPlot'; ...
            'Diagnostics', 'Display ''iter'' prints every message of the method'; ...
            'FunValCheck', ['talmir checks every value itself: one that is not a real ', ...
                            'finite scalar is a failed evaluation']}];
end

function text = nearestName(name, names)
  % ' (did you mean X?)' for the known name X at the least edit distance (case ignored) from
  % name, when it is near enough to be a misspelling of it; '' otherwise.
  distances = cellfun(@(candidate) editDistance(lower(name), lower(candidate)), names);
  [d, i] = min(distances);
  text = '';
  if d <= max(2, floor(numel(name) / 4))
    text = sprintf(' (did you mean %s?)', names{i});
  end
end

function d = editDistance(s, t)
  % Levenshtein distance: insertions, deletions and substitutions of one character.
  previous = 0:numel(t);
  for i = 1:numel(s)
    current = [i, zeros(1, numel(t))];
    for j = 1:numel(t)
      current(j + 1) = min([previous(j + 1) + 1, current(j) + 1, previous(j) + (s(i) ~= t(j))]);
    end
    previous = current;
  end
  d = previous(end);
end

function on = readSwitch(v, name)
  if isempty(v)
    on = false;
    return;
  end
  if ~((islogical(v) || isnumeric(v)) && isscalar(v) && isreal(v) && ~isnan(v))
    error('talmir:badOption', 'talmir: %s must be true or false.', name);
  end
  on = logical(v);
end

function trace = readInitialTrace(v, n)
  % output.trace of an earlier call (x(:)', f, flag per line), or a checkpoint file name.
  trace = [];
  if isempty(v)
    return;
  end
  if ischar(v)
    if ~exist(v, 'file')
      error('talmir:badInitialTrace', 'talmir: InitialTrace: no file ''%s''.', v);
    end
    try
      saved = load(v);
    catch err
      error('talmir:badInitialTrace', 'talmir: InitialTrace: cannot read ''%s'': %s', v, ...
            err.message);
    end
    if ~isstruct(saved) || ~isfield(saved, 'trace')
      error('talmir:badInitialTrace', ['talmir: InitialTrace: ''%s'' holds no variable ', ...
             'trace (it is not a CheckpointFile).'], v);
    end
    v = saved.trace;
  end
  if ~isnumeric(v) || ~isreal(v) || issparse(v) || ndims(v) ~= 2
    error('talmir:badInitialTrace', 'talmir: InitialTrace must be a real matrix (output.trace).');
  end
  if size(v, 2) ~= n + 2
    error('talmir:badInitialTrace', ['talmir: InitialTrace has %d columns; a trace of this ', ...
           'problem has numel(x0) + 2 = %d: x(:)'', f, error flag.'], size(v, 2), n + 2);
  end
  v = double(v);
  bad = find(~all(isfinite(v(:, 1:n)), 2), 1);
  if ~isempty(bad)
    error('talmir:badInitialTrace', ...
          'talmir: InitialTrace: line %d has a coordinate that is NaN or infinite.', bad);
  end
  flags = v(:, n + 2);
  bad = find(~(flags == 0 | flags == 1), 1);
  if ~isempty(bad)
    error('talmir:badInitialTrace', ...
          'talmir: InitialTrace: line %d has the error flag %g; a flag is 0 or 1.', bad, flags(bad));
  end
  bad = find(flags == 0 & ~isfinite(v(:, n + 1)), 1);
  if ~isempty(bad)
    error('talmir:badInitialTrace', ['talmir: InitialTrace: line %d has the flag 0 (a ', ...
           'successful evaluation) and the value %g.'], bad, v(bad, n + 1));
  end
  trace = v;
end

function file = readCheckpointFile(c)
  % The name of the checkpoint, once it is known that a file can be written there.
  file = '';
  if isempty(c)
    return;
  end
  if ~ischar(c) || ~isrow(c)
    error('talmir:badOption', 'talmir: CheckpointFile must be a file name.');
  end
  if exist(c, 'dir') == 7
    error('talmir:badOption', 'talmir: CheckpointFile ''%s'' is a folder.', c);
  end
  folder = fileparts(c);
  if ~isempty(folder) && exist(folder, 'dir') ~= 7
    if exist(folder, 'file')
      error('talmir:badOption', 'talmir: CheckpointFile ''%s'': ''%s'' is a file, not a folder.', ...
            c, folder);
    end
    error('talmir:badOption', 'talmir: CheckpointFile ''%s'': there is no folder ''%s''.', c, folder);
  end
  % The file is replaced by renaming a temporary file over it, which the folder's permission
  % allows whatever the file's own mode is (and root may write anything): a file or a folder
  % whose mode says read-only is refused by its mode.
  shown = folder;
  if isempty(folder)
    folder = '.';
    shown = pwd();
  end
  if readOnly(c)
    error('talmir:badOption', 'talmir: CheckpointFile ''%s'' is read-only.', c);
  end
  if readOnly(folder)
    error('talmir:badOption', 'talmir: CheckpointFile ''%s'': the folder ''%s'' is read-only.', ...
          c, shown);
  end
  % The file is written through a temporary file beside it: try that one.
  probe = [c, '.partial'];
  [fid, message] = fopen(probe, 'w');
  if fid < 0
    error('talmir:badOption', 'talmir: CheckpointFile ''%s'' cannot be written: %s', c, message);
  end
  fclose(fid);
  delete(probe);
  file = c;
end

function yes = readOnly(name)
  % No write permission in the mode of the file or folder name, for anyone.
  [ok, attributes] = fileattrib(name);
  yes = ok && ~(attributes.UserWrite || isequal(attributes.GroupWrite, true) || ...
                isequal(attributes.OtherWrite, true));
end

function v = pickAlias(a, b, nameA, nameB)
  if ~isempty(a) && ~isempty(b) && ~isequal(a, b)
    error('talmir:conflictingOptions', 'talmir: options %s and %s are aliases but differ.', ...
          nameA, nameB);
  end
  v = a;
  if isempty(v)
    v = b;
  end
end

function v = readCount(v, name, default, least)
  if isempty(v)
    v = default;
    return;
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= 1 || isnan(v) || v < least || ...
     (isfinite(v) && (v ~= floor(v) || v >= 2^31 - 1))
    error('talmir:badOption', 'talmir: %s must be a whole number >= %d, or Inf.', name, least);
  end
  v = double(v);
end

function v = readPositive(v, name, default, zeroAllowed)
  if isempty(v)
    v = default;
    return;
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= 1 || ~isfinite(v) || v < 0 || (v == 0 && ~zeroAllowed)
    error('talmir:badOption', 'talmir: %s must be a finite positive number.', name);
  end
  v = double(v);
end
