function lines = largeProblemsBench(outputFile, sizes, solvers)
% largeProblemsBench  matlabTalmir beside NLopt's BOBYQA and NEWUOA on problems of 10 to 80
% variables, in one Octave run, every evaluation counted by the objective itself:
%   quadratic-n   a convex quadratic in a box with bounds active at the minimiser:
%                 f = (x - c)' Q (x - c), Q = tridiag(-1, 4, -1), c_i = 2 (i odd) or 0.5,
%                 -1 <= x <= 1, x0 = 0; f* from Octave's qp;
%   rosenbrock-n  the chained Rosenbrock function sum 100 (x_i+1 - x_i^2)^2 + (1 - x_i)^2
%                 from x0 = (-1.2, 1, ..., 1) without bounds; f* = 0 (the local minimiser
%                 near x1 = -1, f about 3.99, counts as a minimiser, not as solved);
%   minsurf-6x6   the area of the surface z over the unit square on a 6 x 6 grid of
%                 unknowns (36 variables), z = 1 + x^2 - y^2 on the border, 0 <= z <= 1.2
%                 (the upper bound active at 4 unknowns), two triangles per cell; x0 = 1;
%                 f* from Octave's sqp, confirmed by BOBYQA to xtol_abs 1e-10.
% Settings: budget 500 n evaluations, rhostart 0.5 (NLopt's initial step 0.5), rhoend 1e-6
% (NLopt's xtol_abs 1e-6), matlabTalmir without rescaling on its default design, at most
% kTimeLimit seconds per call: a call past it is stopped (every later call of f raises an
% error) and its row says '(time limit)'. Columns: evaluations until f(x) <= f* + 1e-6
% max(1, |f*|) ('-' if never), evaluations until the run stopped, the best f - f*, the
% matlabTalmir exit reason, and the seconds of the call. The n = 80 rows are the slow ones
% (minutes each with the full design); sizes (default [10 20 40 80]) and solvers (default
% {'matlabTalmir', 'BOBYQA', 'NEWUOA'}) choose a part of the table.
% Prints the markdown table and writes it to outputFile. Run it with make bench-large.
  global LARGE_BENCH
  kTimeLimit = 120;
  kRhoStart = 0.5;
  kRhoEnd = 1e-6;
  kBudgetFactor = 500;
  if nargin < 2 || isempty(sizes)
    sizes = [10, 20, 40, 80];
  end
  if nargin < 3 || isempty(solvers)
    solvers = {'matlabTalmir', 'BOBYQA', 'NEWUOA'};
  end
  problems = {};
  for n = sizes
    problems{end + 1} = boundedQuadratic(n);
  end
  for n = sizes
    problems{end + 1} = chainedRosenbrock(n);
  end
  problems{end + 1} = minimalSurface(6);
  lines = {'| problem | n | solver | to 1e-6 | until it stops | f - f* | end | time (s) |', ...
           '|---|---|---|---|---|---|---|---|'};
  for k = 1:numel(problems)
    problem = problems{k};
    n = numel(problem.x0);
    budget = kBudgetFactor * n;
    for s = 1:numel(solvers)
      LARGE_BENCH = struct('f', problem.f, 'fOptimum', problem.fOptimum, 'count', 0, ...
                           'solvedAt', NaN, 'best', Inf, 'budget', budget, 'start', tic(), ...
                           'timeLimit', kTimeLimit, 'expired', false, ...
                           'tolerance', 1e-6 * max(1, abs(problem.fOptimum)));
      reason = '';
      try
        reason = solve(solvers{s}, problem, budget, kRhoStart, kRhoEnd);
      catch err
        if ~LARGE_BENCH.expired
          reason = ['error: ', err.message];
        end
      end
      if LARGE_BENCH.expired
        reason = '(time limit)';
      end
      seconds = toc(LARGE_BENCH.start);
      lines{end + 1} = sprintf('| %s | %d | %s | %s | %d | %.2g | %s | %.1f |', problem.label, ...
                               n, solvers{s}, countOrDash(LARGE_BENCH.solvedAt), ...
                               LARGE_BENCH.count, LARGE_BENCH.best - problem.fOptimum, reason, ...
                               seconds);
      printf('%s\n', lines{end});
      fflush(stdout);
    end
  end
  if nargin >= 1 && ~isempty(outputFile)
    fid = fopen(outputFile, 'w');
    fprintf(fid, '%s\n', lines{:});
    fclose(fid);
    printf('Written to %s\n', outputFile);
  end
end

function reason = solve(solver, problem, budget, rhoStart, rhoEnd)
  n = numel(problem.x0);
  switch solver
    case 'matlabTalmir'
      p = struct('xstart', problem.x0, 'f', @largeBenchValue, 'scalingFactor', [], ...
                 'maxFunEvals', budget, 'display', 'off', 'outputFcn', @recordReason);
      if ~isempty(problem.lower)
        p.bl = problem.lower;
        p.bu = problem.upper;
      end
      global LARGE_BENCH_REASON
      LARGE_BENCH_REASON = '';
      xo = matlabTalmir(rhoStart, rhoEnd, 0, p);  %#ok<NASGU>
      reason = LARGE_BENCH_REASON;
    case {'BOBYQA', 'NEWUOA'}
      opt = struct();
      opt.algorithm = feval(['NLOPT_LN_' solver]);
      opt.min_objective = @(x) largeBenchValue(x(:));
      opt.initial_step = rhoStart * ones(1, n);
      opt.xtol_abs = rhoEnd * ones(1, n);
      opt.maxeval = budget;
      if ~isempty(problem.lower)
        if strcmp(solver, 'NEWUOA')
          % NLopt's NEWUOA takes bounds as its bounded variant does.
          opt.algorithm = NLOPT_LN_NEWUOA_BOUND;
        end
        opt.lower_bounds = problem.lower';
        opt.upper_bounds = problem.upper';
      end
      [xNlopt, fNlopt, retcode] = nlopt_optimize(opt, problem.x0');  %#ok<ASGLU>
      reason = sprintf('retcode %d', retcode);
  end
end

function stop = recordReason(x, optimValues, state)
  global LARGE_BENCH_REASON
  stop = false;
  if strcmp(state, 'done') && isfield(optimValues, 'reason')
    LARGE_BENCH_REASON = optimValues.reason;
  end
end

function text = countOrDash(count)
  if isnan(count)
    text = '-';
  else
    text = sprintf('%d', count);
  end
end

function problem = boundedQuadratic(n)
  c = 0.5 * ones(n, 1);
  c(1:2:end) = 2;
  Q = 4 * eye(n) - diag(ones(n - 1, 1), 1) - diag(ones(n - 1, 1), -1);
  f = @(x) (x - c)' * Q * (x - c);
  lower = -ones(n, 1);
  upper = ones(n, 1);
  [xStar, objective] = qp(zeros(n, 1), 2 * Q, -2 * Q * c, [], [], lower, upper, ...
                         struct('MaxIterations', 1000));
  problem = struct('label', sprintf('quadratic-%d', n), 'x0', zeros(n, 1), 'f', f, ...
                   'fOptimum', objective + c' * Q * c, 'lower', lower, 'upper', upper);
end

function problem = chainedRosenbrock(n)
  f = @(x) sum(100 * (x(2:end) - x(1:end - 1) .^ 2) .^ 2 + (1 - x(1:end - 1)) .^ 2);
  x0 = ones(n, 1);
  x0(1) = -1.2;
  problem = struct('label', sprintf('rosenbrock-%d', n), 'x0', x0, 'f', f, 'fOptimum', 0, ...
                   'lower', [], 'upper', []);
end

function problem = minimalSurface(m)
  % f* of the 6 x 6 grid: sqp(x0, f, [], [], 0, 1.2, 500, 1e-12) ends at 1.96752683369419,
  % BOBYQA from there to xtol_abs 1e-10 at 1.96752683369418.
  assert(m == 6, 'minimalSurface: f* is known for the 6 x 6 grid only');
  f = @(z) surfaceArea(z, m);
  problem = struct('label', sprintf('minsurf-%dx%d', m, m), 'x0', ones(m * m, 1), 'f', f, ...
                   'fOptimum', 1.96752683369418, 'lower', zeros(m * m, 1), ...
                   'upper', 1.2 * ones(m * m, 1));
end

function a = surfaceArea(z, m)
  h = 1 / (m + 1);
  [X, Y] = meshgrid((0:m + 1) * h, (0:m + 1) * h);
  Z = 1 + X .^ 2 - Y .^ 2;
  Z(2:m + 1, 2:m + 1) = reshape(z, m, m);
  % Two triangles per cell: (i, j), (i + 1, j), (i, j + 1) and (i + 1, j + 1), (i, j + 1),
  % (i + 1, j); each has area h^2 / 2 sqrt(1 + zx^2 + zy^2).
  zx1 = (Z(1:end - 1, 2:end) - Z(1:end - 1, 1:end - 1)) / h;
  zy1 = (Z(2:end, 1:end - 1) - Z(1:end - 1, 1:end - 1)) / h;
  zx2 = (Z(2:end, 2:end) - Z(2:end, 1:end - 1)) / h;
  zy2 = (Z(2:end, 2:end) - Z(1:end - 1, 2:end)) / h;
  a = 0.5 * h ^ 2 * (sum(sqrt(1 + zx1(:) .^ 2 + zy1(:) .^ 2)) + ...
                     sum(sqrt(1 + zx2(:) .^ 2 + zy2(:) .^ 2)));
end
