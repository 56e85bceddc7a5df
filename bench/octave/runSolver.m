function run = runSolver(solver, problem, noisy, budget)
% runSolver  Runs one solver of benchSolvers on one problem through countedObjective with
% the given evaluation budget, and returns what the counting wrapper saw:
%   bestSoFar        budget x 1, the best value after each evaluation (held at the last
%                    value once the solver stopped before the budget)
%   evaluations      evaluations counted (at most the budget)
%   callsPastBudget  calls after the budget was spent (answered without evaluating)
%   nonFinitePoints  points handed over with a non-finite coordinate
%   status           'ok', or what went wrong ('empty results' when matlabTalmir ended
%                    through its fatal-exit path, 'iteration cap at rho=...' when its
%                    iteration cap ended it, 'error: ...' when the solver raised one)
%   detail           solver-specific: matlabTalmir's trace length and last console lines,
%                    NLopt's return code, fminsearch's exit flag
%   seconds          wall-clock time of the run
% Settings: rhoend = 1e-8 for matlabTalmir; NLopt with xtol_abs = 1e-8, no other tolerance
% and maxeval = budget; fminsearch with TolX = 1e-8, TolFun = 0 and MaxFunEvals = MaxIter =
% budget. matlabTalmir has no evaluation cap: the wrapper ends its counting at the budget
% (see countedObjective), and the flat values it returns from then on let the method wind
% down. Its iteration cap niter = 10 budget is only a guard: a pass of the main loop
% evaluates at most a point or two, so the cap never ends a run before the budget is spent,
% but it ends a run that cycles at its final radius (seen on linfull-9 with rescaling: two
% points evaluated in turn for ever at rho = 1e-7) after at most about 10 budget calls.
  global TALMIR_BENCH_STATE
  kRhoEnd = 1e-8;        % final trust-region radius / absolute step tolerance of every solver
  kTalmirPassesPerEvaluation = 10;  % niter = 10 budget: a guard against cycling runs only
  x0 = problem.x0;
  n = numel(x0);
  step = 0.1 * max(1, norm(x0, inf));
  startCounting(problem, noisy, budget);
  status = 'ok';
  detail = '';
  started = tic;
  try
    switch solver
      case {'matlabTalmir', 'matlabTalmir-auto'}
        p = struct('xstart', x0, 'f', @countedObjective);
        % TALMIR_BENCH_INITIAL_POINTS='full', 'n+1' or '2n+1' sets p.initialPoints (the
        % comparison of the initial sets); unset, the default of the build is measured.
        initialPoints = getenv('TALMIR_BENCH_INITIAL_POINTS');
        if ~isempty(initialPoints)
          p.initialPoints = initialPoints;
        end
        if strcmp(solver, 'matlabTalmir')
          p.scalingFactor = [];
          rhoStart = step;
        else
          rhoStart = 0.1;
        end
        niter = kTalmirPassesPerEvaluation * budget;
        xo = [];
        trace = [];
        console = evalc('[xo, vo, lambdao, trace] = matlabTalmir(rhoStart, kRhoEnd, niter, p);');
        % The run closes with the line 'rho=...; fo=...; NF=...': a final rho above rhoend
        % means the iteration cap ended it.
        finalRho = regexp(console, 'rho=([^;]+);', 'tokens');
        if isempty(xo)
          status = 'empty results';
        elseif any(~isfinite(xo))
          status = 'non-finite solution';
        elseif ~isempty(finalRho) && str2double(finalRho{end}{1}) > kRhoEnd
          status = sprintf('iteration cap at rho=%s', finalRho{end}{1});
        end
        lines = strsplit(strtrim(console), "\n");
        detail = sprintf('trace %d lines; last output: %s', rows(trace), ...
                         strjoin(lines(max(1, end - 1):end), ' | '));
      case {'BOBYQA', 'NEWUOA', 'COBYLA', 'SBPLX'}
        opt = struct();
        opt.algorithm = feval(['NLOPT_LN_' solver]);
        opt.min_objective = @(x) countedObjective(x);  % asks for the value only
        opt.initial_step = step * ones(1, n);
        opt.xtol_abs = kRhoEnd * ones(1, n);
        opt.maxeval = budget;
        opt.verbose = 0;
        % Named outputs, not [~, ~, retcode]: Octave 7 passes the ignored outputs on to the
        % objective that nlopt_optimize calls back, whose value then counts as missing
        % ("user-supplied function returned invalid value" after the first evaluation).
        [xNlopt, fNlopt, retcode] = nlopt_optimize(opt, x0');  %#ok<ASGLU>
        detail = sprintf('retcode %d', retcode);
        if retcode < 0
          status = sprintf('nlopt retcode %d', retcode);
        end
      case 'fminsearch'
        options = optimset('Display', 'off', 'MaxFunEvals', budget, 'MaxIter', budget, ...
                           'TolX', kRhoEnd, 'TolFun', 0);
        [xSearch, fSearch, exitFlag] = fminsearch(@countedObjective, x0, options);  %#ok<ASGLU>
        detail = sprintf('exitflag %d', exitFlag);
      otherwise
        error('runSolver: unknown solver %s', solver);
    end
  catch err
    status = ['error: ' err.message];
  end
  state = TALMIR_BENCH_STATE;
  bestSoFar = state.bestSoFar;
  if state.count > 0 && state.count < budget
    bestSoFar(state.count + 1:end) = bestSoFar(state.count);
  end
  run = struct('bestSoFar', bestSoFar, 'evaluations', state.count, ...
               'callsPastBudget', state.callsPastBudget, ...
               'nonFinitePoints', state.nonFinitePoints, 'status', status, ...
               'detail', detail, 'seconds', toc(started));
end
