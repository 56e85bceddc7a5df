function [x, fval, exitflag, output, lambda] = talmir(fun, x0, A, b, Aeq, beq, lb, ub, nonlcon, options)
%TALMIR  Derivative-free constrained minimisation with the calling convention of fmincon.
%
%   x = talmir(fun, x0)
%   x = talmir(fun, x0, A, b)
%   x = talmir(fun, x0, A, b, Aeq, beq)
%   x = talmir(fun, x0, A, b, Aeq, beq, lb, ub)
%   x = talmir(fun, x0, A, b, Aeq, beq, lb, ub, nonlcon)
%   x = talmir(fun, x0, A, b, Aeq, beq, lb, ub, nonlcon, options)
%   [x, fval, exitflag, output, lambda] = talmir(...)
%
%   Minimises fun(x) subject to
%       A*x <= b,   Aeq*x = beq,   lb <= x <= ub,   c(x) <= 0,   ceq(x) = 0,
%   where [c, ceq] = nonlcon(x). Trailing arguments may be omitted or given as [].
%   No derivative is needed: fun is sampled and modelled by quadratic interpolation, and
%   every call of fun counts (see MaxFunctionEvaluations).
%
%   fun      function handle or function name; f = fun(x) with x of the shape of x0. An
%            error or a value that is not a real finite scalar is a failed evaluation: the
%            method steps back from it (a failure at the start point ends the run, -3).
%   x0       start point, any shape; x is returned in that shape.
%   A, b     linear inequalities A*x <= b (A has numel(x0) columns).
%   Aeq, beq linear equalities, solved exactly: Aeq must have full row rank and the system
%            must be consistent (errors talmir:dependentEqualities and
%            talmir:inconsistentEqualities otherwise). The search runs in x = xp + Z*y,
%            xp the point of Aeq*x = beq nearest to x0 and Z an orthonormal basis of the
%            null space of Aeq, so fun only sees points that satisfy the equalities up to
%            rounding, and the model needs (n-r+1)(n-r+2)/2 points instead of
%            (n+1)(n+2)/2 (r = rows of Aeq).
%   lb, ub   bounds, numel(x0) elements each (or []); -Inf and Inf for a missing bound.
%   nonlcon  function handle or name; [c, ceq] = nonlcon(x) with the constraints c(x) <= 0
%            and the equalities ceq(x) = 0 (either may be []; their numbers are those at
%            x0). It is called once per point where fun is (all c's and ceq's at once).
%            x0 need not satisfy the equalities: the steps bring the points onto them,
%            and x holds |ceq| within the feasibility tolerance (see exitflag -2); in the
%            meantime fun is evaluated at points off them.
%   options  a struct or the result of optimset, with these fields (case is ignored;
%            fields holding [] are ignored; any other field is an error):
%     Display                 'off' (or 'none'), 'iter', 'final' (default), 'notify':
%                             nothing, every message of the core, a one-line summary, a
%                             message only when the run did not converge.
%     MaxFunctionEvaluations  (alias MaxFunEvals) most calls of fun, never exceeded;
%                             default 500*numel(x0). Inf for no limit.
%     MaxIterations           (alias MaxIter) most iterations of the main loop; default Inf.
%     OutputFcn               handle, name or cell array of them; stop = f(x, optimValues,
%                             state) after every iteration with state 'init', 'iter', then
%                             'done'. optimValues: iteration, funccount, fval,
%                             constrviolation, stepsize (the sampling distance rho), and at
%                             'done' reason. Returning true stops the run (exitflag -1).
%     TypicalX                typical magnitudes of x (non-zero): the variables are rescaled
%                             by abs(TypicalX). Default: automatic rescaling (by the bounds
%                             when both are finite, by abs(x0)+1 otherwise).
%     InitialStep             initial sampling distance rho, in rescaled variables; default
%                             0.1; at most 0.5 unless TypicalX is given.
%     StepTolerance           (alias TolX) final sampling distance, in rescaled variables;
%                             default 1e-6.
%     UseVectorized           true: fun takes a numel(x0)-by-k matrix, one point x(:) per
%                             column, and returns 1-by-k values; the independent points of
%                             the method (those of the first model, in two batches) come in
%                             one call. A call that raises an error is repeated point by
%                             point, so that only the points where fun fails count as failed.
%     UseParallel             true (or a number of worker processes): the points of a batch
%                             are evaluated at the same time, by parfeval on the open MATLAB
%                             pool, or by parcellfun of Octave's package 'parallel' (Debian
%                             octave-parallel; default nproc() processes); without either it
%                             says so once and evaluates them one after the other. An error
%                             of fun fails its point only. Ignored with UseVectorized.
%     InitialTrace            output.trace of an earlier call on the same problem, or the
%                             name of a CheckpointFile: its evaluations are taken instead of
%                             calling fun at those points again (the first model and every
%                             later step); the run is the one the earlier run would have
%                             continued with, exactly so without Aeq.
%     CheckpointFile          a file name: after every call of fun (every batch) the trace so
%                             far (with the lines of InitialTrace) is written there, to a
%                             temporary file first and then renamed, so that the file always
%                             holds a complete trace; a run that was killed goes on from it
%                             with InitialTrace = that file name.
%
%   exitflag  1 rho reached StepTolerance; 0 the evaluation or iteration budget is spent;
%             -1 stopped by an output function; -2 no feasible point found (x violates a
%             constraint by more than 1e-4 (1 + the largest magnitude among the finite
%             bounds, b and c(x0))); -3 the run ended through a fatal error of the method
%             (x is then the best feasible point recorded, fval NaN when there is none).
%   output    iterations, funcCount (calls of fun), nonlconCount (calls of nonlcon),
%             constrviolation (at x), rho (the final sampling distance), algorithm,
%             message, trace (one line per evaluation: x(:)', f, error flag; the lines
%             of InitialTrace first).
%   lambda    multipliers in fmincon's signs (>= 0 at an active constraint; grad f +
%             sum of multiplier * grad constraint = 0, the bounds' lower ones with a minus):
%             lower, upper (numel(x0) by 1), ineqlin, ineqnonlin, eqnonlin (one per ceq,
%             of either sign), eqlin (one per row of Aeq: NaN, not measured, since those
%             equalities are eliminated and fun is never sampled across them). When the
%             evaluation budget ends the run, or the run ends through a fatal error, all
%             multipliers are 0 (eqlin NaN).
%
%   Differences from fmincon: no gradients, no Hessians, no eqlin values, no
%   optimoptions objects, no problem-structure call form; the options are those above.
%   See also matlabTalmir, talmirPlot, and docs/user-guide.md.

  if nargin < 2
    error('talmir:notEnoughInputs', 'talmir: at least fun and x0 are required.');
  end
  if nargin < 3, A = []; end
  if nargin < 4, b = []; end
  if nargin < 5, Aeq = []; end
  if nargin < 6, beq = []; end
  if nargin < 7, lb = []; end
  if nargin < 8, ub = []; end
  if nargin < 9, nonlcon = []; end
  if nargin < 10, options = []; end

  fun = toFunction(fun, 'fun', true);
  if ~isnumeric(x0) || ~isreal(x0) || issparse(x0) || isempty(x0) || ~all(isfinite(x0(:)))
    error('talmir:badStartPoint', 'talmir: x0 must be a non-empty real array of finite values.');
  end
  shape = size(x0);
  x0 = double(x0(:));
  n = numel(x0);

  [A, b] = readLinear(A, b, n, 'A', 'b', 'talmir:badLinearConstraints');
  [Aeq, beq] = readLinear(Aeq, beq, n, 'Aeq', 'beq', 'talmir:badLinearEqualities');
  mAeq = size(Aeq, 1);
  lb = readBound(lb, n, 'lb', -Inf);
  ub = readBound(ub, n, 'ub', Inf);
  bad = find(lb > ub);
  if ~isempty(bad)
    error('talmir:inconsistentBounds', 'talmir: lb(%d) > ub(%d).', bad(1), bad(1));
  end
  nonlcon = toFunction(nonlcon, 'nonlcon', false);
  opts = readOptions(options, n);

  % A variable with lb = ub is fixed. Without equalities matlabTalmir fixes it (it leaves the
  % model); with them it joins them, and x_i = lb_i holds exactly at every point (toX).
  fixed = lb == ub;
  if ~isempty(Aeq) && any(fixed)
    E = eye(n);
    Aeq = [Aeq; E(fixed, :)];
    beq = [beq(:); lb(fixed)];
  end

  % The equalities: x = xp + Z*y.
  [xp, Z] = eliminateEqualities(Aeq, beq, x0);
  k = size(Z, 2);

  run = struct('fun', fun, 'shape', shape, 'xp', xp, 'Z', Z, 'eliminated', ~isempty(Aeq), ...
               'fixed', fixed, 'fixedValues', lb(fixed), ...
               'nonlcon', nonlcon, 'mc', 0, 'meq', 0, 'cacheY', zeros(0, k), 'cacheC', [], ...
               'cacheOk', false(0, 1), 'c0', [], 'nonlconCount', 0, 'outputFcns', {opts.outputFcns}, ...
               'last', [], 'fY', zeros(0, k), 'fV', zeros(0, 1), ...
               'batchMode', opts.batchMode, 'workers', opts.workers, ...
               'checkpoint', opts.checkpointFile, 'cpLines', zeros(0, k + 2));
  id = talmirRunStore('open', run);
  closer = onCleanup(@() talmirRunStore('close', id));

  % nonlcon at the start point: the number of constraints, and the check of ceq.
  if ~isempty(nonlcon)
    constraintValues(id, zeros(k, 1), true);
    run = talmirRunStore('get', id);
  end
  mc = run.mc;

  % The bounds and A*x <= b as constraints of the problem in y (the core's convention:
  % G*y >= h), and the rows each one came from.
  [p, rows] = problemInY(xp, Z, A, b, lb, ub, run.eliminated);
  p.xstart = zeros(k, 1);
  if ~run.eliminated
    p.xstart = x0;
  end
  p.f = @(y) objectiveAt(id, y);
  if ~strcmp(opts.batchMode, 'none')
    p.f = @(Y) objectiveBatchAt(id, Y);
    p.vectorized = true;
  end
  if ~isempty(opts.initialTrace)
    p.initialTrace = initialTraceInY(opts.initialTrace, xp, Z, run.eliminated);
    run = talmirRunStore('get', id);
    run.cpLines = p.initialTrace;
    talmirRunStore('set', id, run);
  end
  if mc > 0
    p.nNLConstraints = mc;
    p.c = @(isGradNeeded, J, y) constraintAt(id, J, y);
  end
  if run.meq > 0
    p.nNLEqualities = run.meq;
    p.ceq = @(isGradNeeded, J, y) equalityAt(id, J, y);
  end
  if ~isempty(opts.typicalX)
    if run.eliminated
      p.scalingFactor = sqrt((Z .^ 2)' * (opts.typicalX(:) .^ 2));
    else
      p.scalingFactor = abs(opts.typicalX(:));
    end
  end
  p.maxFunEvals = opts.maxFunEvals;
  p.outputFcn = @(y, optimValues, state) monitorAt(id, y, optimValues, state);
  p.display = opts.coreDisplay;
  niter = 0;
  if isfinite(opts.maxIter)
    niter = opts.maxIter + 1;
  end

  if k == 0
    [y, vo, lam, trace] = fixedPoint(id, p);
  else
    [y, vo, lam, trace] = matlabTalmir(opts.rhoStart, opts.rhoEnd, niter, p);
  end
  run = talmirRunStore('get', id);

  % Results in x.
  failed = k > 0 && isempty(y);
  if failed
    [y, vo] = bestRecorded(id, p, A, b, lb, ub);
    lam = [];
    % The core leaves no trace after a fatal error: the front's own record of the calls.
    trace = [run.fY, run.fV, double(isnan(run.fV))];
  end
  xv = toX(run, y);
  x = reshape(xv, shape);
  fval = vo;
  [violation, feasibilityTol] = violationAt(id, y, xv, A, b, lb, ub);
  feasible = violation <= feasibilityTol;

  reason = '';
  if ~isempty(run.last) && isfield(run.last, 'reason')
    reason = run.last.reason;
  end
  if failed
    if feasible
      exitflag = -3;
      message = 'The run ended through a fatal error; x is the best point recorded.';
    else
      exitflag = -2;
      message = 'No feasible point was found.';
    end
  elseif ~feasible
    exitflag = -2;
    message = sprintf('No feasible point was found (constraint violation %g).', violation);
  else
    switch reason
      case {'iterations'}
        exitflag = 0;
        message = 'The iteration budget (MaxIterations) is spent.';
      case {'evaluations'}
        exitflag = 0;
        message = 'The evaluation budget (MaxFunctionEvaluations) is spent.';
      case {'outputfcn'}
        exitflag = -1;
        message = 'Stopped by the output function.';
      otherwise
        exitflag = 1;
        message = 'The sampling distance rho reached StepTolerance.';
    end
  end
  if strcmp(opts.display, 'notify') && exitflag <= 0
    fprintf('talmir: %s\n', message);
  end

  if nargout > 3
    output = struct();
    output.iterations = 0;
    output.rho = NaN;
    if ~isempty(run.last)
      output.iterations = run.last.iteration;
      output.rho = run.last.stepsize;
    end
    output.funcCount = numel(run.fV);
    output.nonlconCount = run.nonlconCount;
    output.constrviolation = violation;
    output.algorithm = 'talmir: trust region on quadratic interpolation models';
    output.message = message;
    if run.eliminated && ~isempty(trace)
      trace = [bsxfun(@plus, xp', trace(:, 1:k) * Z'), trace(:, k + 1:end)];
    end
    output.trace = trace;
  end
  if nargout > 4
    lambda = multipliers(lam, rows, n, size(A, 1), mc, k);
    lambda = equalityMultipliers(lambda, lam, 2 * k + numel(rows.kind) + mc, run.meq, mAeq);
  end
end

% ---------------------------------------------------------------------------------------
% Argument checks

function f = toFunction(value, name, required)
  if isempty(value) && ~required && ~isa(value, 'function_handle')
    f = [];
  elseif isa(value, 'function_handle')
    f = value;
  elseif ischar(value) && isrow(value)
    f = str2func(value);
  else
    error('talmir:badFunction', 'talmir: %s must be a function handle or a function name.', name);
  end
end

function [M, v] = readLinear(M, v, n, nameM, nameV, id)
  if isempty(M) && isempty(v)
    M = zeros(0, n);
    v = zeros(0, 1);
    return;
  end
  if ~isnumeric(M) || ~isreal(M) || ndims(M) ~= 2 || ~all(isfinite(M(:)))
    error(id, 'talmir: %s must be a real matrix of finite values.', nameM);
  end
  if size(M, 2) ~= n
    error(id, 'talmir: %s must have numel(x0) = %d columns, not %d.', nameM, n, size(M, 2));
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= size(M, 1) || ~all(isfinite(v(:)))
    error(id, 'talmir: %s must hold one finite real value per row of %s (%d).', nameV, ...
          nameM, size(M, 1));
  end
  M = full(double(M));
  v = full(double(v(:)));
end

function v = readBound(v, n, name, absent)
  if isempty(v)
    v = absent * ones(n, 1);
    return;
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= n || any(isnan(v(:)))
    error('talmir:badBounds', 'talmir: %s must be [] or hold numel(x0) = %d values, none NaN.', ...
          name, n);
  end
  v = full(double(v(:)));
end

function opts = readOptions(options, n)
  % The recognised names (lower case) and their aliases.
  names = {'display', 'maxfunctionevaluations', 'maxfunevals', 'maxiterations', 'maxiter', ...
           'outputfcn', 'typicalx', 'initialstep', 'steptolerance', 'tolx', ...
           'usevectorized', 'useparallel', 'initialtrace', 'checkpointfile'};
  values = cell(size(names));
  if ~isempty(options)
    if ~isstruct(options) || numel(options) ~= 1
      error('talmir:badOptions', 'talmir: options must be a struct (for instance from optimset).');
    end
    fields = fieldnames(options);
    unknown = {};
    for i = 1:numel(fields)
      value = options.(fields{i});
      if isempty(value) && ~isa(value, 'function_handle')
        continue;
      end
      j = find(strcmpi(fields{i}, names));
      if isempty(j)
        unknown{end + 1} = fields{i};
      else
        values{j} = value;
      end
    end
    if ~isempty(unknown)
      error('talmir:unknownOption', 'talmir: unknown option(s): %s.', strjoin(unknown, ', '));
    end
  end
  value = @(name) values{strcmp(name, names)};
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
  coreDisplays = struct('off', 'off', 'iter', 'iter', 'final', 'final', 'notify', 'off');
  opts.coreDisplay = coreDisplays.(opts.display);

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
    if isnumeric(w) && isscalar(w) && isreal(w) && w >= 1 && w == floor(w) && isfinite(w)
      opts.batchMode = 'parallel';
      opts.workers = double(w);
    elseif readSwitch(w, 'UseParallel')
      opts.batchMode = 'parallel';
    end
  end
  opts.initialTrace = readInitialTrace(value('initialtrace'), n);
  opts.checkpointFile = '';
  c = value('checkpointfile');
  if ~isempty(c)
    if ~ischar(c) || ~isrow(c)
      error('talmir:badOption', 'talmir: CheckpointFile must be a file name.');
    end
    opts.checkpointFile = c;
  end

  % Automatic rescaling maps the problem to unit scale, where larger samples make no sense.
  if isempty(opts.typicalX) && opts.rhoStart > 0.5
    error('talmir:badOption', ['talmir: InitialStep must be at most 0.5 with automatic ', ...
                               'rescaling; give TypicalX to set the scale yourself.']);
  end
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
    saved = load(v);
    if ~isfield(saved, 'trace')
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
  bad = find(~all(isfinite(v(:, 1:n)), 2), 1);
  if ~isempty(bad)
    error('talmir:badInitialTrace', ...
          'talmir: InitialTrace: line %d has a coordinate that is NaN or infinite.', bad);
  end
  trace = double(v);
end

function trace = initialTraceInY(trace, xp, Z, eliminated)
  % The earlier evaluations in the variables of the core: x itself without equalities
  % (exactly), else y = Z' (x - xp), the coordinates along the null space (x = xp + Z y up
  % to rounding, so that the points are found by the first model but not bit for bit).
  if ~eliminated
    return;
  end
  n = numel(xp);
  trace = [bsxfun(@minus, trace(:, 1:n), xp') * Z, trace(:, n + 1:end)];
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

% ---------------------------------------------------------------------------------------
% Equalities and the problem in y

function [xp, Z] = eliminateEqualities(Aeq, beq, x0)
  % Aeq' P = Q R (QR with column pivoting): rank r from the diagonal of R; for full row
  % rank, Z = the last n - r columns of Q spans the null space of Aeq, and
  % xp = x0 + Q1 w with R1' w = P' (beq - Aeq x0) is the point of Aeq x = beq nearest to x0.
  n = numel(x0);
  meq = size(Aeq, 1);
  if meq == 0
    xp = x0;
    Z = eye(n);
    return;
  end
  [Q, R, P] = qr(Aeq');
  q = min(n, meq);
  d = abs(diag(R(1:q, 1:q)));  % R(1:q,1:q) is square: diag of a one-column R would build a matrix
  tol = max(size(Aeq)) * eps(max([d; 0]));
  r = sum(d > tol);
  if r < meq
    % Consistent when beq lies in the range of Aeq: the least-squares residual vanishes.
    xl = pinv(Aeq) * beq;
    residual = norm(Aeq * xl - beq);
    if residual > sqrt(eps) * (1 + norm(beq))
      error('talmir:inconsistentEqualities', ...
            'talmir: the equalities Aeq*x = beq are inconsistent (rank %d, residual %g).', ...
            r, residual);
    end
    error('talmir:dependentEqualities', ...
          'talmir: Aeq has rank %d < %d rows: remove the dependent equalities.', r, meq);
  end
  R1 = R(1:meq, 1:meq);
  Q1 = Q(:, 1:meq);
  w = R1' \ (P' * (beq - Aeq * x0));
  xp = x0 + Q1 * w;
  Z = Q(:, meq + 1:n);
end

function [p, rows] = problemInY(xp, Z, A, b, lb, ub, eliminated)
  % The core's constraints are G y >= h. Without equalities the bounds stay bounds and
  % A x <= b becomes (-A) x >= -b. With them, every finite bound and every row of A becomes
  % a row of G: x_i >= lb_i is Z(i,:) y >= lb_i - xp_i, x_i <= ub_i is -Z(i,:) y >= xp_i - ub_i,
  % A x <= b is -A Z y >= A xp - b. rows.kind/index say where each row of G came from
  % (1 lower, 2 upper, 3 linear), for the multipliers.
  p = struct();
  rows = struct('kind', zeros(0, 1), 'index', zeros(0, 1));
  n = numel(xp);
  if ~eliminated
    if any(isfinite(lb)), p.bl = lb; end
    if any(isfinite(ub)), p.bu = ub; end
    if ~isempty(A)
      p.a = -A;
      p.b = -b;
      rows.kind = 3 * ones(size(A, 1), 1);
      rows.index = (1:size(A, 1))';
    end
    return;
  end
  G = zeros(0, size(Z, 2));
  h = zeros(0, 1);
  % A row of Z that vanishes: x_i = xp_i whatever y is; its bounds are constants.
  fixedTol = sqrt(eps);
  for i = 1:n
    fixed = norm(Z(i, :)) <= fixedTol;
    for kind = 1:2
      if kind == 1, bound = lb(i); else, bound = ub(i); end
      if ~isfinite(bound), continue; end
      sgn = 3 - 2 * kind;  % +1 lower, -1 upper
      if fixed
        if sgn * (xp(i) - bound) < -sqrt(eps) * (1 + abs(bound))
          error('talmir:infeasibleEqualities', ...
                'talmir: the equalities fix x(%d) = %g outside its bounds.', i, xp(i));
        end
        continue;
      end
      G(end + 1, :) = sgn * Z(i, :);
      h(end + 1, 1) = sgn * (bound - xp(i));
      rows.kind(end + 1, 1) = kind;
      rows.index(end + 1, 1) = i;
    end
  end
  if ~isempty(A)
    G = [G; -A * Z];
    h = [h; A * xp - b];
    rows.kind = [rows.kind; 3 * ones(size(A, 1), 1)];
    rows.index = [rows.index; (1:size(A, 1))'];
  end
  if ~isempty(G)
    p.a = G;
    p.b = h;
  end
end

function xv = toX(run, y)
  if run.eliminated
    xv = run.xp + run.Z * y(:);
    xv(run.fixed) = run.fixedValues;
  else
    xv = y(:);
  end
end

function lambda = multipliers(lam, rows, n, mA, mc, k)
  lambda = struct('lower', zeros(n, 1), 'upper', zeros(n, 1), 'eqlin', [], ...
                  'ineqlin', zeros(mA, 1), 'ineqnonlin', zeros(mc, 1));
  if isempty(lam)
    return;
  end
  lam = lam(:);
  % The core's order: lower bounds (k), upper bounds (k), rows of G, non-linear.
  m = numel(rows.kind);
  if numel(lam) < 2 * k + m + mc
    return;
  end
  eliminated = k ~= n || any(rows.kind ~= 3);
  if ~eliminated
    lambda.lower = lam(1:n);
    lambda.upper = lam(n + 1:2 * n);
  end
  linear = lam(2 * k + (1:m));
  for i = 1:m
    switch rows.kind(i)
      case 1
        lambda.lower(rows.index(i)) = linear(i);
      case 2
        lambda.upper(rows.index(i)) = linear(i);
      case 3
        lambda.ineqlin(rows.index(i)) = linear(i);
    end
  end
  lambda.ineqnonlin = lam(2 * k + m + (1:mc));
end

% ---------------------------------------------------------------------------------------
% The functions the core calls, and their records

function f = objectiveAt(id, y)
  run = talmirRunStore('get', id);
  % A failed call is counted and recorded (in the checkpoint too): the core records an
  % error of fun as the value NaN with the flag 1, which is what returning NaN gives.
  try
    f = run.fun(reshape(toX(run, y), run.shape));
  catch
    f = NaN;
  end
  value = NaN;
  if isnumeric(f) && isreal(f) && isscalar(f) && isfinite(f)
    value = double(f);
  end
  talmirRunStore('record', id, y(:)', value);
  checkpointAfter(id, y(:)', f);
end

function F = objectiveBatchAt(id, Y)
  % The k points of a batch, the columns of Y (p.vectorized): one call of a vectorized fun,
  % or the points spread over the parallel engine.
  run = talmirRunStore('get', id);
  k = size(Y, 2);
  if run.eliminated
    X = bsxfun(@plus, run.xp, run.Z * Y);
  else
    X = Y;
  end
  if strcmp(run.batchMode, 'vectorized')
    if k == 1
      % A point alone (also one of a batch whose call failed): its failure is recorded.
      try
        F = run.fun(X);
      catch
        F = NaN;
      end
    else
      F = run.fun(X);
    end
    if ~(isnumeric(F) && isreal(F) && numel(F) == k)
      % The core then evaluates each point alone, and records those.
      return;
    end
    F = reshape(double(F), 1, k);
  else
    shape = run.shape;
    fun = run.fun;
    [F, err] = talmirEvaluateBatch(@(x) fun(reshape(x, shape)), X, run.workers);
    F(err ~= 0) = NaN;
  end
  for j = 1:k
    value = F(j);
    if ~isfinite(value)
      value = NaN;
    end
    talmirRunStore('record', id, Y(:, j)', value);
  end
  checkpointAfter(id, Y', F(:));
end

function checkpointAfter(id, Y, F)
  % Appends the evaluations (one point per row of Y, values F) to the checkpoint lines, as
  % the core records them (an error or a value that is not a finite real scalar is flag 1),
  % and writes the file: a temporary file first, then renamed over it, so that the file is
  % a complete trace at every moment, also when the process is killed while writing.
  run = talmirRunStore('get', id);
  if isempty(run.checkpoint)
    return;
  end
  for j = 1:size(Y, 1)
    if iscell(F), f = F{j}; elseif size(Y, 1) == 1, f = F; else, f = F(j); end
    value = NaN;
    if isnumeric(f) && ~isempty(f)
      value = double(real(f(1)));
    end
    flag = double(~(isnumeric(f) && isreal(f) && isscalar(f) && isfinite(f)));
    run.cpLines(end + 1, :) = [Y(j, :), value, flag];
  end
  talmirRunStore('set', id, run);
  coreTrace = run.cpLines;
  trace = coreTrace;
  if run.eliminated
    k = size(run.Z, 2);
    trace = [bsxfun(@plus, run.xp', coreTrace(:, 1:k) * run.Z'), coreTrace(:, k + 1:end)];
  end
  temporary = [run.checkpoint, '.partial'];
  % MAT files keep every double bit for bit: a resumed run finds the points it asks for.
  if exist('OCTAVE_VERSION', 'builtin')
    save('-mat', temporary, 'trace');
    [status, message] = rename(temporary, run.checkpoint);
  else
    save(temporary, 'trace', '-mat');
    [ok, message] = movefile(temporary, run.checkpoint, 'f');
    status = double(~ok);
  end
  if status ~= 0
    error('talmir:checkpointFailed', 'talmir: cannot write CheckpointFile ''%s'': %s', ...
          run.checkpoint, message);
  end
end

function c = constraintValues(id, y, first)
  % All c's at the point y, followed by the ceq's (run.mc and run.meq of them, counted at
  % the first call, at the start point): from the cache when nonlcon has seen the point,
  % else one call.
  run = talmirRunStore('get', id);
  y = y(:)';
  % Every point asked about so far, compared bit for bit.
  hit = find(all(bsxfun(@eq, run.cacheY, y), 2), 1, 'last');
  if ~isempty(hit)
    if ~run.cacheOk(hit)
      error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
    end
    c = run.cacheC(hit, :)';
    return;
  end
  x = reshape(toX(run, y), run.shape);
  run.nonlconCount = run.nonlconCount + 1;
  ok = false;
  c = [];
  ceq = [];
  try
    [c, ceq] = run.nonlcon(x);
    c = double(c(:));
    ceq = double(ceq(:));
    ok = isreal(c) && all(isfinite(c)) && isreal(ceq) && all(isfinite(ceq)) && ...
         (first || (numel(c) == run.mc && numel(ceq) == run.meq));
    c = [c; ceq];
  catch err
    if first
      error('talmir:nonlconFailed', 'talmir: nonlcon failed at the start point: %s', err.message);
    end
  end
  if first
    if ~ok
      error('talmir:nonlconFailed', 'talmir: nonlcon must return real finite values c and ceq at x0.');
    end
    run.mc = numel(c) - numel(ceq);
    run.meq = numel(ceq);
    run.cacheC = zeros(0, numel(c));
    run.c0 = c;
  end
  if ok
    run.cacheC(end + 1, :) = c';
  else
    run.cacheC(end + 1, :) = NaN;
  end
  run.cacheY(end + 1, :) = y;
  run.cacheOk(end + 1, 1) = ok;
  talmirRunStore('set', id, run);
  if ~ok
    error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
  end
end

function v = constraintAt(id, J, y)
  % The core wants c_J(y) >= 0; nonlcon gives c(x) <= 0.
  c = constraintValues(id, y, false);
  v = -c(J);
end

% ---------------------------------------------------------------------------------------
% Non-linear equalities ceq(x) = 0: the core's h_J(y) = ceq_J(x), measured with c (one call
% of nonlcon per point, see constraintValues), and their multipliers.

function v = equalityAt(id, J, y)
  run = talmirRunStore('get', id);
  c = constraintValues(id, y, false);
  v = c(run.mc + J);
end

function lambda = equalityMultipliers(lambda, lam, offset, meq, mAeq)
  % The core's multipliers mu_J of h_J (grad f = ... + mu_J grad h_J) follow its other
  % ones from lam(offset + 1); fmincon's signs (grad f + ... + eqnonlin_J grad ceq_J = 0)
  % are the opposite. eqlin has one entry per row of Aeq: those equalities are eliminated
  % (fun sees only points on them), so the part of grad f across them is never sampled and
  % their multipliers are not measured: NaN.
  lambda.eqnonlin = zeros(meq, 1);
  lambda.eqlin = NaN(mAeq, 1);
  lam = lam(:);
  if meq > 0 && numel(lam) >= offset + meq
    lambda.eqnonlin = -lam(offset + (1:meq));
  end
end

function stop = monitorAt(id, y, optimValues, state)
  run = talmirRunStore('get', id);
  run.last = optimValues;
  talmirRunStore('set', id, run);
  stop = false;
  x = reshape(toX(run, y), run.shape);
  for i = 1:numel(run.outputFcns)
    answer = run.outputFcns{i}(x, optimValues, state);
    stop = stop || (~isempty(answer) && any(logical(answer(:))));
  end
end

function [y, vo, lam, trace] = fixedPoint(id, p)
  % The equalities fix x: one evaluation, no search.
  vo = p.f(zeros(0, 1));
  y = zeros(0, 1);
  lam = [];
  trace = [vo, double(~(isnumeric(vo) && isscalar(vo) && isfinite(vo)))];
  run = talmirRunStore('get', id);
  run.last = struct('iteration', 0, 'funccount', 1, 'fval', vo, 'constrviolation', 0, ...
                    'stepsize', 0, 'reason', 'rhoend');
  talmirRunStore('set', id, run);
end

function [y, vo] = bestRecorded(id, p, A, b, lb, ub)
  % Without a result from the core (a fatal error): the least value recorded at a feasible
  % point; the start point with the value NaN when no evaluation succeeded at one.
  run = talmirRunStore('get', id);
  y = p.xstart;
  vo = NaN;
  [values, order] = sort(run.fV);
  for i = order(~isnan(values))'
    yi = run.fY(i, :)';
    [violation, tol] = violationAt(id, yi, toX(run, yi), A, b, lb, ub);
    if violation <= tol
      y = yi;
      vo = run.fV(i);
      return;
    end
  end
end

function [violation, tol] = violationAt(id, y, xv, A, b, lb, ub)
  kFeasibilityTolerance = 1e-4;
  % max(0, lb - x, x - ub, A x - b, c(x), |ceq(x)|) and the tolerance it is judged by, relative to
  % the size of the data of the constraints.
  run = talmirRunStore('get', id);
  violation = max([0; lb - xv; xv - ub; A * xv - b]);
  scale = max([0; abs(lb(isfinite(lb))); abs(ub(isfinite(ub))); abs(b)]);
  if run.mc + run.meq > 0
    try
      c = constraintValues(id, y, false);
      violation = max([violation; c(1:run.mc); abs(c(run.mc + 1:end))]);
      scale = max([scale; abs(run.c0)]);
    catch
      violation = Inf;
    end
  end
  % The solver's own tolerance grows with the number of constraints and the residuals it
  % has seen; 1e-4 relative leaves room for it while an infeasible problem stays far above.
  tol = kFeasibilityTolerance * (1 + scale);
end

function out = talmirRunStore(action, id, value, extra)
  % The state of the calls in progress (a call of talmir may run inside the functions of
  % another one): one slot per call, freed when the call ends.
  persistent runs;
  if isempty(runs)
    runs = {};
  end
  out = [];
  switch action
    case 'open'
      free = find(cellfun(@isempty, runs), 1);
      if isempty(free)
        free = numel(runs) + 1;
      end
      runs{free} = id;
      out = free;
    case 'get'
      out = runs{id};
    case 'set'
      runs{id} = value;
    case 'record'
      runs{id}.fY(end + 1, :) = value;
      runs{id}.fV(end + 1, 1) = extra;
    case 'close'
      runs{id} = [];
  end
end
