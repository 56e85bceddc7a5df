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
%            method steps back from it; output.failedCount counts them, and the summary line
%            and output.message say how many failed and quote the last error. An error that
%            can only be a programming error (undefined function or variable, too many
%            arguments or outputs, an index out of bounds, operands of mismatched sizes)
%            ends the run at once: talmir raises it, with its own identifier and message
%            (see ProgrammingErrors). When no evaluation succeeds (fun fails at the start
%            point, for instance) there is nothing to return: talmir raises the error
%            talmir:objectiveFailed, which quotes fun's own message.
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
%            x0). It is called once per point where fun is (all c's and ceq's at once),
%            first at x0 (a start outside the bounds or A*x <= b first moved into them).
%            x0 need not satisfy the equalities: the steps bring the points onto them (in
%            the meantime fun is evaluated at points off them). At x0 it must succeed (else
%            error talmir:nonlconFailed with its message); later, an error or values that
%            are not real and finite count as a violation there (counted and quoted as
%            fun's failures are), a programming error ends the run as one of fun does, and
%            another number of values c or ceq than at x0 is the error
%            talmir:nonlconChangedSize, which names both.
%   options  a struct or the result of optimset, with these fields (case is ignored;
%            fields holding [] are ignored). An option of fmincon that has no meaning here
%            (Algorithm, SpecifyObjectiveGradient, TolFun, TolCon, HessianFcn, PlotFcn, ...)
%            is ignored with one warning talmir:ignoredOption that says what talmir does
%            instead; any other field is an error talmir:unknownOption, which names the
%            option it may be a misspelling of:
%     Display                 'off' (or 'none'), 'iter', 'final' (default), 'notify':
%                             nothing; every message of the core and the summary; the
%                             summary, one line with f, funcCount, nonlconCount,
%                             iterations, rho and output.message; the summary only when
%                             exitflag is not 1.
%     MaxFunctionEvaluations  (alias MaxFunEvals) most calls of fun, never exceeded;
%                             default 500*numel(x0). Inf for no limit.
%     MaxIterations           (alias MaxIter) most iterations of the main loop; default Inf.
%     OutputFcn               handle, name or cell array of them; stop = f(x, optimValues,
%                             state) after every iteration with state 'init', 'iter', then
%                             'done'. optimValues: iteration, funccount, fval,
%                             constrviolation, stepsize (the sampling distance rho), and at
%                             'done' reason: 'rhoend', 'standstill', 'fixed' (the
%                             constraints fix x; all exitflag 1),
%                             'iterations', 'evaluations' (0), 'outputfcn' (-1),
%                             'unimprovable', 'failures', 'penalty', 'notstationary' (rho
%                             came down to StepTolerance where the model still slopes, or
%                             where it is too far from fun to show a minimiser) or
%                             'stopped' (the method stopped early for a reason it did not
%                             name; all -4).
%                             Returning true stops the run (exitflag -1); it must return
%                             true or false (else error talmir:badOutputFcn).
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
%                             point, so that only the points where fun fails count as failed;
%                             so is one that returns another number of values (a warning
%                             talmir:badBatchValues says so once). funcCount and the trace
%                             count the points evaluated, not the calls of a batch that
%                             were repeated point by point.
%     UseParallel             true (or a whole number >= 1 of worker processes): the points
%                             of a batch are evaluated at the same time, by parfeval on the
%                             open MATLAB pool, or by parcellfun of Octave's package
%                             'parallel' (Debian octave-parallel; with true, the number of
%                             processes is chosen per batch, at most nproc(), from the time
%                             of a point and the start-up cost of a process, and a batch
%                             that would not gain is evaluated in the session); without
%                             either it says so once and evaluates them one after the
%                             other. An error of fun fails its point only (a programming
%                             error ends the run, also in a worker process); when every
%                             point of a batch fails in the workers and the first gives a
%                             value in the session, the run ends with the error
%                             talmir:parallelFailed, which quotes the workers' error (a
%                             global variable, for one, is empty in the workers). Ctrl-C
%                             during a batch ends the run with the error
%                             talmir:parallelBatchFailed and ends the worker processes
%                             (Ctrl-C at a terminal reaches them too; a SIGINT sent to the
%                             Octave process alone takes effect when a point under way
%                             returns, for parcellfun waits for it).
%                             Ignored with UseVectorized.
%     ParallelConnections     the points of a batch on a cluster. In Octave: the connections
%                             pconnect of the package 'parallel' returned (pserver running
%                             on each host; a cell of several such values works too); each
%                             server takes up to its local jobs (network_set(conns,
%                             'nlocaljobs', j), else its cores) of the points at a time. fun
%                             and the files it reads must be found on every host (the same
%                             folders, a shared file system), and fun must not hold the
%                             connections. A server that drops out (its host, its process)
%                             while it holds points loses those points: they are failed
%                             evaluations ('its server ... dropped out'), not sent again,
%                             the other servers go on, and a server lost once takes no
%                             points for the rest of the session; with no server left the
%                             run ends with the error talmir:clusterLost (a CheckpointFile
%                             keeps what was evaluated). In MATLAB: a parallel pool
%                             (parpool of any cluster profile), one parfeval per point, the
%                             answers taken with fetchNext; a point whose worker fails is a
%                             failed evaluation. The MATLAB path was written against
%                             MATLAB's documentation and has not been run. Ignored with
%                             UseVectorized; a single point is evaluated in the session.
%     BatchSize               the most points of one round of the method (a whole number
%                             >= 1; default: the worker processes of UseParallel, nproc()
%                             with true; else 1): with q > 1 each trial step goes out with
%                             up to q - 1 more points (the geometry points the model will
%                             need, steps of other lengths), one batch of UseVectorized or
%                             of the workers; each point that succeeds enters the model and
%                             the best becomes the new point. The budget counts points;
%                             output.traceRounds names the round of each line of
%                             output.trace, output.rounds counts them. 1 evaluates one
%                             point after the other (only the first model's points come
%                             in batches).
%     InitialTrace            output.trace of an earlier call on the same problem, or the
%                             name of a CheckpointFile: its evaluations are taken instead of
%                             calling fun at those points again (the first model and every
%                             later step); the run is the one the earlier run would have
%                             continued with, exactly so without Aeq.
%     CheckpointFile          a file name: after every call of fun (every batch) the trace so
%                             far (with the lines of InitialTrace) is written there, to a
%                             temporary file first and then renamed, so that the file always
%                             holds a complete trace; a run that was killed goes on from it
%                             with InitialTrace = that file name. A file that cannot be
%                             written there (a read-only file, a read-only folder) is
%                             refused before the first evaluation; a write
%                             that fails later is warned about once (talmir:checkpointFailed)
%                             and changes nothing else in the run.
%     InitialPoints           'full', 'n+1' or '2n+1': the points evaluated before the first
%                             step (see matlabTalmir's p.initialPoints; the default is its
%                             own, by kind of problem: 'n+1' without constraints or with
%                             non-linear inequalities, '2n+1' with bounds alone, else 'full').
%     HonourLinear            true (default): every point given to fun and nonlcon satisfies
%                             A*x <= b to rounding (a start that does not is moved to the
%                             nearest point that does), as the bounds always are; false: the
%                             points that repair the model may leave A*x <= b (never the
%                             bounds); the answer still satisfies it. With Aeq and finite
%                             bounds, A*x <= b is always honoured (the bounds are rows of
%                             the problem once the equalities are eliminated).
%     ProgrammingErrors       'stop' (default): a programming error of fun or nonlcon ends
%                             the run and is raised to the caller (see fun); 'fail': it is
%                             a failed evaluation like any other error.
%
%   exitflag  1 rho reached StepTolerance (or the best point stopped moving); 0 the
%             evaluation or iteration budget is spent; -1 stopped by an output function;
%             -2 no feasible point found: x is outside the tolerance of the answer, a bound
%             by more than 1e-10 (1 + |bound|), a row of A*x <= b by more than
%             1e-8 (1 + |b_i| + |A_i| |x|), c_j(x) <= 0 or ceq_j(x) = 0 by more than
%             1e-6 (1 + |value at x0|); -3 the run ended
%             through a fatal error of the method (x is then the best feasible point
%             recorded, fval NaN when there is none); -4 the method stopped early, with rho
%             above StepTolerance: the model could not be improved, the evaluations of fun
%             kept failing, or the penalty step for the constraints gave up (output.message
%             says which; x is the best point found, not a converged one).
%   output    iterations, funcCount (calls of fun), nonlconCount (calls of nonlcon),
%             failedCount (the calls of fun and nonlcon that failed), constrviolation (at
%             x), rho (the final sampling distance), algorithm,
%             message, trace (one line per evaluation: x(:)', f, error flag; the lines
%             of InitialTrace first), traceRounds (the round of each line of trace: the
%             call of fun that gave it, 0 for a line of InitialTrace), rounds (how many).
%   lambda    multipliers in fmincon's signs (>= 0 at an active constraint; grad f +
%             sum of multiplier * grad constraint = 0, the bounds' lower ones with a minus):
%             lower, upper (numel(x0) by 1), ineqlin, ineqnonlin, eqnonlin (one per ceq,
%             of either sign), eqlin (one per row of Aeq: NaN, not measured, since those
%             equalities are eliminated and fun is never sampled across them; so are two
%             rows of A that are one equality written twice, a*x <= h and -a*x <= -h:
%             NaN in ineqlin). When the
%             evaluation budget ends the run, or the run ends through a fatal error, all
%             multipliers are 0 (eqlin NaN).
%
%   opts = talmir('defaults') gives the options with their defaults (those that depend on
%   numel(x0) hold []; MaxIterations under its alias MaxIter), so that optimset('talmir')
%   works; in Octave the folder's PKG_ADD file makes optimset know these names
%   (optimset('CheckpointFile', 'run.mat') then gives no warning). MaxIterations itself is
%   not registered: optimset takes a name for every registered name it is a prefix of, and
%   optimset('MaxIter', 10) would then be ambiguous for every solver of the session. In
%   MATLAB, whose optimset takes only its own names, set talmir's own options as fields:
%   opts = optimset('TolX', 1e-8); opts.CheckpointFile = 'run.mat'.
%
%   Differences from fmincon: no gradients, no Hessians, no eqlin values, no
%   optimoptions objects, no problem-structure call form; the options are those above.
%   See also matlabTalmir, talmirPlot, and docs/user-guide.md.

  if nargin == 1 && ischar(fun) && strcmp(fun, 'defaults')
    % optimset('talmir') (and Octave's optimset learning talmir's options, see PKG_ADD).
    x = defaultOptions();
    return;
  end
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

  [fun, x0, shape, A, b, Aeq, beq, lb, ub, nonlcon] = readArguments(fun, x0, A, b, Aeq, beq, ...
                                                                     lb, ub, nonlcon);
  n = numel(x0);
  opts = readOptions(options, n);

  % An equality written as two inequalities leaves the feasible set without interior: it is
  % solved as one of Aeq (their multipliers are then not measured: NaN in lambda.ineqlin).
  mA = size(A, 1);
  [A, b, Aeq, beq, keptRows] = oppositeRows(A, b, Aeq, beq);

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
  eliminated = ~isempty(Aeq);
  initialTrace = [];
  if ~isempty(opts.initialTrace)
    initialTrace = initialTraceInY(opts.initialTrace, xp, Z, eliminated);
  end
  checkpointLines = [];
  if ~isempty(opts.checkpointFile)
    checkpointLines = initialTrace;
  end

  % What the functions called by the core need: fixed for the run, captured by their
  % handles; what changes lives in runRecords.
  id = runRecords('open', k, checkpointLines);
  closer = onCleanup(@() runRecords('close', id));
  problem = struct('id', id, 'fun', fun, 'shape', shape, 'xp', xp, 'Z', Z, ...
                   'eliminated', eliminated, 'fixed', fixed, 'fixedValues', lb(fixed), ...
                   'nonlcon', nonlcon, 'outputFcns', {opts.outputFcns}, ...
                   'batchMode', opts.batchMode, 'workers', {opts.workers}, ...
                   'checkpoint', opts.checkpointFile, 'rhoEnd', opts.rhoEnd, ...
                   'allFixed', all(fixed), ...
                   'stopOnProgrammingErrors', opts.stopOnProgrammingErrors, ...
                   'showFailures', strcmp(opts.display, 'iter'));

  % The bounds and A*x <= b as constraints of the problem in y (the core's convention:
  % G*y >= h), and the rows each one came from.
  [p, rows] = problemInY(xp, Z, A, b, lb, ub, eliminated);
  p.xstart = zeros(k, 1);
  if ~eliminated
    p.xstart = x0;
  end
  % With equalities the bounds are rows of the problem in y too, which the core honours with
  % the rows of A or not at all: bounds stay hard, HonourLinear false then changes nothing.
  honourLinear = opts.honourLinear || (eliminated && any(rows.kind < 3));

  % nonlcon where the run starts: the number of constraints c and equalities ceq.
  mc = 0;
  meq = 0;
  if ~isempty(nonlcon)
    constraintValues(problem, startPoint(p, honourLinear), true);
    mc = runRecords('get', id, 'mIneq');
    meq = runRecords('get', id, 'meq');
  end
  p.f = @(y) objectiveAt(problem, y);
  if ~strcmp(opts.batchMode, 'none')
    p.f = @(Y) objectiveBatchAt(problem, Y);
    p.vectorized = true;
  end
  if ~isempty(initialTrace)
    p.initialTrace = initialTrace;
  end
  % One call of nonlcon per point gives every c and ceq: the core asks for all of them at once.
  p.constraintsAtOnce = true;
  if opts.batchSize > 1
    p.batchSize = opts.batchSize;
  end
  if mc > 0
    p.nNLConstraints = mc;
    p.c = @(isGradNeeded, J, y) constraintAt(problem, J, y);
  end
  if meq > 0
    p.nNLEqualities = meq;
    p.ceq = @(isGradNeeded, J, y) equalityAt(problem, J, y);
  end
  if ~isempty(opts.typicalX)
    if eliminated
      p.scalingFactor = sqrt((Z .^ 2)' * (opts.typicalX(:) .^ 2));
    else
      p.scalingFactor = abs(opts.typicalX(:));
    end
  end
  p.maxFunEvals = opts.maxFunEvals;
  if ~honourLinear
    p.honourLinear = false;
  end
  if ~isempty(opts.initialPoints)
    p.initialPoints = opts.initialPoints;
  end
  p.outputFcn = @(y, optimValues, state) monitorAt(problem, y, optimValues, state);
  p.display = opts.coreDisplay;

  [y, vo, lam, trace, rounds] = coreRun(problem, p, opts);

  % A run in which no evaluation of fun succeeded has nothing to return: it ends with fun's
  % own error.
  evaluated = runRecords('evaluated', id);
  lastError = runRecords('get', id, 'lastError');
  earlierSuccess = ~isempty(initialTrace) && any(initialTrace(:, end) == 0);
  if ~isempty(evaluated) && all(isnan(evaluated(:, end))) && (k == 0 || isempty(y)) && ...
     ~earlierSuccess
    if isempty(lastError)
      lastError = 'its values were not real finite scalars';
    end
    error('talmir:objectiveFailed', 'talmir: fun failed at every point it was called at (%d): %s', ...
          size(evaluated, 1), lastError);
  end

  % Results in x.
  failed = k > 0 && isempty(y);
  if failed
    [y, vo] = bestRecorded(problem, p.xstart, A, b, lb, ub);
    lam = [];
    % The core leaves no trace after a fatal error: the front's own record of the calls.
    trace = [evaluated, double(isnan(evaluated(:, end)))];
    rounds = zeros(rows(trace), 1);
  end
  xv = toX(problem, y);
  x = reshape(xv, shape);
  fval = vo;
  [violation, feasible] = violationAt(problem, y, xv, A, b, lb, ub);

  last = runRecords('get', id, 'last');
  reason = '';
  rho = NaN;
  iterations = 0;
  if ~isempty(last)
    iterations = last.iteration;
    rho = last.stepsize;
    if isfield(last, 'reason')
      reason = last.reason;
    end
  end
  [exitflag, message] = exitFlag(reason, failed, feasible, violation, rho, opts.rhoEnd);
  funcCount = size(evaluated, 1) + runRecords('get', id, 'repeatedCalls');
  [failures, failedCount] = failureReport(id, funcCount);
  message = [message, failures];
  nonlconCount = runRecords('get', id, 'nonlconCount');
  if strcmp(opts.display, 'final') || strcmp(opts.display, 'iter') || ...
     (strcmp(opts.display, 'notify') && exitflag ~= 1)
    fprintf('talmir: f = %.10g after %d evaluations of fun', fval, funcCount);
    if ~isempty(nonlcon)
      fprintf(' (%d of nonlcon)', nonlconCount);
    end
    fprintf(' and %d iterations, rho = %g: %s\n', iterations, rho, message);
  end

  if nargout > 3
    output = struct();
    output.iterations = iterations;
    output.rho = rho;
    output.funcCount = funcCount;
    output.nonlconCount = nonlconCount;
    output.failedCount = failedCount;
    output.constrviolation = violation;
    output.algorithm = 'talmir: trust region on quadratic interpolation models';
    output.message = message;
    if eliminated && ~isempty(trace)
      trace = [bsxfun(@plus, xp', trace(:, 1:k) * Z'), trace(:, k + 1:end)];
    end
    output.trace = trace;
    output.traceRounds = rounds;
    output.rounds = max([0; rounds(:)]);
  end
  if nargout > 4
    lambda = multipliers(lam, rows, n, size(A, 1), mc, k);
    lambda = equalityMultipliers(lambda, lam, 2 * k + numel(rows.kind) + mc, meq, ...
                                 size(Aeq, 1) - sum(~keptRows) / 2);
    ineqlin = NaN(mA, 1);
    ineqlin(keptRows) = lambda.ineqlin;
    lambda.ineqlin = ineqlin;
  end
end
