function hockSchittkowskiBench(outputFile, solvers, equalitySolvers)
% hockSchittkowskiBench  Compares, on the Hock-Schittkowski table of the Octave tests
% (octave/tests/hockSchittkowskiProblems.m, all 26 problems: the ten the tests solve and the
% sixteen extended ones), four solvers called in one Octave run:
%   - matlabTalmir (rhostart 0.1, 1 for HS21; rhoend 1e-6; at most 5000 passes and
%     p.maxFunEvals = 200 (n + 1); no rescaling; display off), on its default path,
%   - matlabTalmir with automatic rescaling (no p.scalingFactor field), otherwise the same,
%   - matlabTalmir with p.honourLinear = 0 (model-improvement points may leave the linear
%     constraints; a build that does not know the field ignores it),
%   - matlabTalmir with p.exactConstraints = 1 (the true constraint values inside the inner
%     runs; a build that does not know the field ignores it, and both rows then agree),
%   - NLopt's COBYLA through nlopt_optimize (Debian octave-nlopt; xtol_rel 1e-8, at most
%     20000 evaluations), bounds as bounds, linear and non-linear constraints as
%     inequality functions, started from the start point moved into the bounds,
%   - Octave's sqp (finite-difference gradients; at most 500 iterations, tol 1e-8).
% Every solver calls the same counted user functions (hsBenchObjective.m and
% hsBenchConstraint.m over octave/tests/hsObjective.m and hsConstraint.m). Columns:
%   f - f*, max rel. x error   of the answer: f(x) - f*, max_i |x_i - x*_i| / max(1, |x*_i|)
%                              (HS108's optimum is not isolated: its x error says little);
%   objective evals            calls of the objective;
%   evals to 1e-6              the count of the first evaluation at a point within 1e-6 of
%                              feasible (largest violation of a bound, linear or non-linear
%                              constraint) with f - f* <= 1e-6 max(1, |f*|); '-' if none.
%                              Relative to |f*|: the published f* of HS93 (135.075961)
%                              carries 1e-6 as its last digit;
%   constraint calls           calls of the non-linear constraint function (one call per
%                              constraint and point; linear constraints are no user calls),
%                              and per constraint per evaluated point, calls / (nNL evals);
%   outside bounds / linear    objective evaluations outside the bounds by more than 1e-9,
%                              and inside them but outside the linear constraints by more
%                              than 1e-9;
%   violation                  largest violation of any constraint at the answer, in the
%                              user's units (the problem as stated);
%   time                       wall time of the call in seconds.
% A call that raises an error or returns no point gives a 'failed' row; a call still running
% after 60 s is stopped (from then on every call of the user's functions raises an error,
% see benchCheckTime.m) and gives a '(time limit)' row: the counts at that moment, and f - f*,
% x error and violation of the best point within 1e-6 of feasible that it had evaluated. The summary gives, per solver, the problems solved to 1e-6 (an
% evaluation counted in 'evals to 1e-6') and the median of those counts.
% A second table does the same on the problems with non-linear equalities
% (octave/tests/hsEqualityProblems.m: 22 Hock-Schittkowski problems and the circle) for
% matlabTalmir (p.ceq), COBYLA (the equalities as NLopt's equality constraints, h_tol 0) and
% sqp (its equality constraints); the exact path has no step that keeps equalities. Their x
% error is '-' where the problem has several global minimisers, and the violation counts
% |h_j|.
% A solver name 'matlabTalmir full', 'matlabTalmir n+1' or 'matlabTalmir 2n+1' is matlabTalmir
% on its default path with that p.initialPoints. The optional solvers and equalitySolvers
% (cells of names) replace the solvers of the two tables, so that
%   hockSchittkowskiBench(file, {'matlabTalmir full', 'matlabTalmir n+1'}, {'matlabTalmir full'})
% compares designs alone.
% Prints the markdown tables and writes them to outputFile. Run it with make bench-constrained.
  if nargin < 2
    solvers = {'matlabTalmir', 'matlabTalmir full', 'matlabTalmir rescaled', ...
               'matlabTalmir honourLinear 0', 'matlabTalmir exact', 'COBYLA', 'sqp'};
  end
  if nargin < 3
    equalitySolvers = {'matlabTalmir', 'matlabTalmir full', 'COBYLA', 'sqp'};
  end
  lines = {};
  if ~isempty(solvers)
    lines = benchTable(hockSchittkowskiProblems('all'), solvers);
  end
  lines{end + 1} = '';
  lines{end + 1} = '## Non-linear equalities';
  lines{end + 1} = '';
  if ~isempty(equalitySolvers)
    lines = [lines, benchTable(hsEqualityProblems(), equalitySolvers)];
  end
  text = sprintf('%s\n', lines{:});
  printf('\n%s', text);
  fid = fopen(outputFile, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
  printf('Written to %s\n', outputFile);
end

function lines = benchTable(problems, solvers)
% The rows of every problem on every solver, then the summary per solver.
  global HS_COUNTS HS_BENCH
  kTimeLimit = 60;
  kValueTolerance = 1e-6;
  kViolationTolerance = 1e-6;
  solved = cell(1, numel(solvers));
  totalTime = zeros(1, numel(solvers));
  totalCalls = zeros(1, numel(solvers));
  lines = {['| problem | solver | f - f* | max rel. x error | objective evals | evals to 1e-6 | ', ...
            'constraint calls | calls per constraint per eval | outside bounds / linear | violation | time (s) |'], ...
           '|---|---|---|---|---|---|---|---|---|---|---|'};
  totalEvals = zeros(1, numel(solvers));
  totalOutsideBounds = zeros(1, numel(solvers));
  totalOutsideLinear = zeros(1, numel(solvers));
  worstViolation = zeros(1, numel(solvers));
  kinds = {'bounds', 'linear', 'non-linear', 'equalities'};
  % Per solver and kind of problem: problems, solved, evaluations to 1e-6 of the solved ones,
  % evaluations until the runs stopped.
  byKind = zeros(numel(solvers), numel(kinds), 4);
  for k = 1:numel(problems)
    problem = problems(k);
    nNL = problem.p.nNLConstraints + equalityCount(problem);
    kind = find(strcmp(kinds, problemKind(problem)));
    for s = 1:numel(solvers)
      hsResetCounts();
      HS_BENCH = struct('start', tic(), 'timeLimit', kTimeLimit, 'calls', 0, 'expired', false, ...
                        'valueTolerance', kValueTolerance * max(1, abs(problem.fOptimum)), ...
                        'violationTolerance', kViolationTolerance, 'firstSolved', NaN, ...
                        'bestValue', Inf, 'bestX', []);
      outcome = '';
      try
        x = solve(solvers{s}, problem);
      catch err
        x = [];
        if ~HS_BENCH.expired
          outcome = 'failed';
          printf('%s on %s failed: %s\n', solvers{s}, problem.label, err.message);
        end
      end
      seconds = toc(HS_BENCH.start);
      counts = HS_COUNTS;
      totalTime(s) = totalTime(s) + seconds;
      totalCalls(s) = totalCalls(s) + counts.constraint;
      totalEvals(s) = totalEvals(s) + counts.objective;
      totalOutsideBounds(s) = totalOutsideBounds(s) + counts.outsideBounds;
      totalOutsideLinear(s) = totalOutsideLinear(s) + counts.outsideLinear;
      if ~isnan(HS_BENCH.firstSolved)
        solved{s}(end + 1) = HS_BENCH.firstSolved;
      end
      byKind(s, kind, :) = byKind(s, kind, :) + reshape([1, ~isnan(HS_BENCH.firstSolved), ...
          max(0, HS_BENCH.firstSolved), counts.objective], 1, 1, 4);
      if HS_BENCH.expired
        outcome = 'time limit';
      elseif isempty(outcome) && numel(x) ~= numel(problem.p.xstart)
        outcome = 'failed';
      end
      % A run stopped by the time limit is shown at the best feasible point it evaluated.
      if strcmp(outcome, 'time limit')
        x = HS_BENCH.bestX;
      end
      if isempty(x) || (~isempty(outcome) && ~strcmp(outcome, 'time limit'))
        fError = outcome;
        xError = '';
        violation = '';
      else
        x = x(:);
        fError = sprintf('%.1e', problem.f(x) - problem.fOptimum);
        if strcmp(outcome, 'time limit')
          fError = sprintf('%s (time limit)', fError);
        end
        xError = '-';
        if ~isempty(problem.xOptimum)
          xError = sprintf('%.1e', max(abs(x - problem.xOptimum) ./ max(1, abs(problem.xOptimum))));
        end
        % 0 + turns a -0 into 0.
        worst = 0 + max(hsLinearViolation(problem, x), hsNonlinearViolation(problem, x));
        worstViolation(s) = max(worstViolation(s), worst);
        violation = sprintf('%.1e', worst);
      end
      lines{end + 1} = sprintf('| %s | %s | %s | %s | %d | %s | %d | %s | %d / %d | %s | %.2f |', ...
                               problem.label, solvers{s}, fError, xError, counts.objective, ...
                               countOrDash(HS_BENCH.firstSolved), counts.constraint, ...
                               perPoint(counts.constraint, nNL, counts.objective), ...
                               counts.outsideBounds, counts.outsideLinear, violation, seconds);
      printf('%s\n', lines{end});
      fflush(stdout);
    end
  end
  lines{end + 1} = '';
  lines{end + 1} = sprintf(['| solver | solved to 1e-6 (of %d) | median evals to 1e-6 | ', ...
                            'objective evals | outside bounds / linear | worst violation | ', ...
                            'constraint calls | time (s) |'], numel(problems));
  lines{end + 1} = '|---|---|---|---|---|---|---|---|';
  for s = 1:numel(solvers)
    median = '-';
    if ~isempty(solved{s})
      median = sprintf('%g', medianOf(solved{s}));
    end
    lines{end + 1} = sprintf('| %s | %d | %s | %d | %d / %d | %.1e | %d | %.1f |', solvers{s}, ...
                             numel(solved{s}), median, totalEvals(s), totalOutsideBounds(s), ...
                             totalOutsideLinear(s), worstViolation(s), totalCalls(s), totalTime(s));
  end
  lines{end + 1} = '';
  lines{end + 1} = ['| solver | kind of problem | problems | solved to 1e-6 | ', ...
                    'evals to 1e-6 (solved ones, in all) | evals until the runs stop |'];
  lines{end + 1} = '|---|---|---|---|---|---|';
  for s = 1:numel(solvers)
    for c = 1:numel(kinds)
      if byKind(s, c, 1) > 0
        lines{end + 1} = sprintf('| %s | %s | %d | %d | %d | %d |', solvers{s}, kinds{c}, ...
                                 byKind(s, c, 1), byKind(s, c, 2), byKind(s, c, 3), byKind(s, c, 4));
      end
    end
  end
end

% The kind of a problem by its strongest constraint: equalities, non-linear inequalities,
% linear rows, or bounds alone.
function kind = problemKind(problem)
  if equalityCount(problem) > 0
    kind = 'equalities';
  elseif problem.p.nNLConstraints > 0
    kind = 'non-linear';
  elseif isfield(problem.p, 'a') && rows(problem.p.a) > 0
    kind = 'linear';
  else
    kind = 'bounds';
  end
end

function count = equalityCount(problem)
  count = 0;
  if isfield(problem.p, 'nNLEqualities')
    count = problem.p.nNLEqualities;
  end
end

function text = countOrDash(count)
  if isnan(count)
    text = '-';
  else
    text = sprintf('%d', count);
  end
end

function text = perPoint(calls, nNL, evaluations)
% Constraint calls per constraint per evaluated point.
  if nNL == 0 || evaluations == 0
    text = '-';
  else
    text = sprintf('%.1f', calls / (nNL * evaluations));
  end
end

function m = medianOf(values)
  values = sort(values);
  middle = (numel(values) + 1) / 2;
  m = (values(floor(middle)) + values(ceil(middle))) / 2;
end

function x = solve(solver, problem)
  p = problem.p;
  n = numel(p.xstart);
  inf = 1.7e308;
  lb = -Inf(n, 1);
  ub = Inf(n, 1);
  if isfield(p, 'bl')
    lb(p.bl > -inf) = p.bl(p.bl > -inf);
    ub(p.bu < inf) = p.bu(p.bu < inf);
  end
  m = 0;
  if isfield(p, 'a')
    m = rows(p.a);
  end
  switch solver
    case {'matlabTalmir', 'matlabTalmir rescaled', 'matlabTalmir honourLinear 0', ...
          'matlabTalmir exact', 'matlabTalmir full', 'matlabTalmir n+1', 'matlabTalmir 2n+1'}
      design = regexp(solver, '(full|n\+1|2n\+1)$', 'match', 'once');
      if ~isempty(design)
        p.initialPoints = design;
      end
      p.f = 'hsBenchObjective';
      if p.nNLConstraints > 0
        p.c = 'hsBenchConstraint';
      end
      if equalityCount(problem) > 0
        p.ceq = 'hsBenchEquality';
      end
      if ~strcmp(solver, 'matlabTalmir rescaled')
        p.scalingFactor = [];
      end
      if strcmp(solver, 'matlabTalmir honourLinear 0')
        p.honourLinear = 0;
      end
      p.maxFunEvals = 200 * (n + 1);
      p.display = 'off';
      if strcmp(solver, 'matlabTalmir exact')
        p.exactConstraints = 1;
      end
      % Every call starts the random generator afresh (a call no longer depends on the calls
      % before it in the session), so the MEX file stays loaded.
      x = matlabTalmir(problem.rhostart, 1e-6, 5000, p, problem);
    case 'COBYLA'
      opt.algorithm = NLOPT_LN_COBYLA;
      opt.min_objective = @(x) hsBenchObjective(x, problem);
      opt.lower_bounds = lb';
      opt.upper_bounds = ub';
      % NLopt's inequalities read fc(x) <= 0.
      opt.fc = {};
      for i = 1:m
        opt.fc{end + 1} = @(x) p.b(i) - p.a(i, :) * x(:);
      end
      for j = 1:p.nNLConstraints
        opt.fc{end + 1} = @(x) -hsBenchConstraint(0, j, x(:), problem);
      end
      opt.fc_tol = zeros(1, numel(opt.fc));
      if equalityCount(problem) > 0
        opt.h = {};
        for j = 1:equalityCount(problem)
          opt.h{end + 1} = @(x) hsBenchEquality(0, j, x(:), problem);
        end
        opt.h_tol = zeros(1, numel(opt.h));
      end
      opt.xtol_rel = 1e-8;
      opt.maxeval = 20000;
      % COBYLA's start must lie within the bounds it is given.
      x0 = min(max(p.xstart(:), lb), ub);
      x = nlopt_optimize(opt, x0');
    case 'sqp'
      h = @(x) [constraintVector(problem, x)];
      g = [];
      if equalityCount(problem) > 0
        g = @(x) arrayfun(@(j) hsBenchEquality(0, j, x(:), problem), (1:equalityCount(problem))');
      end
      x = sqp(p.xstart(:), @(x) hsBenchObjective(x, problem), g, h, lb, ub, 500, 1e-8);
  end
end

function h = constraintVector(problem, x)
% The linear and non-linear constraints as one column h(x) >= 0 (sqp's convention).
  p = problem.p;
  h = zeros(0, 1);
  if isfield(p, 'a')
    h = p.a * x(:) - p.b(:);
  end
  for j = 1:p.nNLConstraints
    h(end + 1, 1) = hsBenchConstraint(0, j, x(:), problem);
  end
end
