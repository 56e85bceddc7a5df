function roundsBench(outputFile, batchSizes, parts)
% roundsBench  matlabTalmir in rounds of q points (p.batchSize = q, p.vectorized = 1: one
% call of f per round) against the same runs counted in evaluations, on the 53 More-Wild
% problems (smooth form, bench/octave) and on the Hock-Schittkowski table of the Octave
% tests (octave/tests/hockSchittkowskiProblems.m), q = 1, 4, 8 and n+1 by default
% (batchSizes: a vector, with 0 standing for n+1).
%   More-Wild: budget 100 (n+1) evaluations, rhostart 0.1 max(1, |x0|_inf), rhoend 1e-8,
%   no rescaling (as make bench-octave); f_L the least value of any run here; a data profile
%   at tau = 1e-3, 1e-5, 1e-7 in rounds: the fraction of problems solved within
%   alpha (n+1) rounds, alpha = 1, 2, 5, 10, 25, 50, 100 (for q = 1 rounds are evaluations,
%   but for the n+1 sites of the first model, which go out as one round); the evaluations
%   each q spends until its runs stop, in all.
%   Hock-Schittkowski: rhoend 1e-6, 200 (n+1) evaluations (as make bench-constrained); the
%   rounds and evaluations until a feasible point within 1e-6 max(1, |f*|) of f* is
%   evaluated, beside Octave's sqp counted in rounds as a parallel finite-difference method
%   spends them: one round per gradient (the n calls next to a point), one per other call
%   (the line search); the median over the problems both solve.
% parts: a cell of 'more-wild' and 'constrained' (both by default).
% Run it with make bench-rounds (from octave/tests, where the problem table lives).
  if nargin < 2
    batchSizes = [1, 4, 8, 0];
  end
  if nargin < 3
    parts = {'more-wild', 'constrained'};
  end
  lines = {};
  if any(strcmp(parts, 'more-wild'))
    lines = [moreWildTable(batchSizes), {''}];
  end
  if any(strcmp(parts, 'constrained'))
    lines = [lines, constrainedTable(batchSizes)];
  end
  text = sprintf('%s\n', lines{:});
  printf('\n%s', text);
  fid = fopen(outputFile, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
  printf('Written to %s\n', outputFile);
end

function name = qName(q)
  if q == 0
    name = 'n+1';
  else
    name = sprintf('%d', q);
  end
end

function lines = moreWildTable(batchSizes)
  global ROUNDS_STATE
  problems = moreWildProblems();
  nq = numel(batchSizes);
  np = numel(problems);
  runs = cell(np, nq);
  for k = 1:np
    problem = problems(k);
    x0 = problem.x0;
    n = numel(x0);
    budget = 100 * (n + 1);
    for c = 1:nq
      q = batchSizes(c);
      if q == 0
        q = n + 1;
      end
      ROUNDS_STATE = struct('problem', problem, 'budget', budget, 'count', 0, 'round', 0, ...
                            'values', NaN(budget, 1), 'rounds', NaN(budget, 1));
      p = struct('xstart', x0, 'f', @roundsObjective, 'vectorized', 1, 'batchSize', q, ...
                 'maxFunEvals', budget, 'display', 'off');
      p.scalingFactor = [];
      rhoStart = 0.1 * max(1, norm(x0, inf));
      try
        xo = matlabTalmir(rhoStart, 1e-8, 10 * budget, p);
      catch err
        printf('%s q=%s: %s\n', problem.name, qName(batchSizes(c)), err.message);
      end
      runs{k, c} = ROUNDS_STATE;
    end
    printf('%s: evaluations %s, rounds %s\n', problem.name, ...
           mat2str(cellfun(@(r) r.count, runs(k, :))), mat2str(cellfun(@(r) r.round, runs(k, :))));
    fflush(stdout);
  end
  alphas = [1, 2, 5, 10, 25, 50, 100];
  lines = {'## More-Wild problems (smooth), data profile in rounds', '', ...
           sprintf('Fraction of the %d problems solved within alpha (n+1) rounds (q = 1: evaluations).', np), ''};
  header = '| tau | q | evaluations in all |';
  rule = '|---|---|---|';
  for a = alphas
    header = sprintf('%s %d |', header, a);
    rule = [rule, '---|'];
  end
  lines(end + 1:end + 2) = {header, rule};
  unsolved = cell(1, nq);
  for tau = [1e-3, 1e-5, 1e-7]
    for c = 1:nq
      solvedWithin = zeros(np, 1);
      total = 0;
      for k = 1:np
        problem = problems(k);
        fL = min(cellfun(@(r) min([r.values; Inf]), runs(k, :)));
        f0 = benchValue(problem, problem.x0, false);
        r = runs{k, c};
        total = total + r.count;
        v = r.values(1:r.count);
        hit = find(f0 - v >= (1 - tau) * (f0 - fL), 1);
        if isempty(hit)
          solvedWithin(k) = Inf;
        elseif batchSizes(c) == 1
          solvedWithin(k) = hit;
        else
          solvedWithin(k) = r.rounds(hit);
        end
        solvedWithin(k) = solvedWithin(k) / (problem.n + 1);
      end
      if tau == 1e-5
        unsolved{c} = {problems(~isfinite(solvedWithin)).name};
      end
      row = sprintf('| %g | %s | %d |', tau, qName(batchSizes(c)), total);
      for a = alphas
        row = sprintf('%s %.2f |', row, mean(solvedWithin <= a));
      end
      lines{end + 1} = row;
    end
  end
  lines{end + 1} = '';
  for c = 1:nq
    lines{end + 1} = sprintf('Not solved at tau = 1e-5 within the budget, q = %s: %s', ...
                             qName(batchSizes(c)), strjoin(unsolved{c}, ', '));
  end
end

function lines = constrainedTable(batchSizes)
  global HS_COUNTS HS_BENCH ROUNDS_HS
  problems = hockSchittkowskiProblems('all');
  nq = numel(batchSizes);
  lines = {'## Hock-Schittkowski table: rounds and evaluations to 1e-6', '', ...
           '| problem | n | sqp rounds / evals |'};
  for c = 1:nq
    lines{end} = sprintf('%s q = %s rounds / evals |', lines{end}, qName(batchSizes(c)));
  end
  lines{end + 1} = ['|---|---|---|', repmat('---|', 1, nq)];
  solvedRounds = NaN(numel(problems), nq + 1);
  totals = zeros(1, nq + 1);
  for k = 1:numel(problems)
    problem = problems(k);
    p = problem.p;
    n = numel(p.xstart);
    row = sprintf('| %s | %d |', problem.label, n);
    for c = 0:nq
      hsResetCounts();
      HS_BENCH = struct('start', tic(), 'timeLimit', 60, 'calls', 0, 'expired', false, ...
                        'valueTolerance', 1e-6 * max(1, abs(problem.fOptimum)), ...
                        'violationTolerance', 1e-6, 'firstSolved', NaN, ...
                        'bestValue', Inf, 'bestX', []);
      ROUNDS_HS = struct('round', 0, 'centre', [], 'inGradient', false, 'firstSolvedRound', NaN);
      try
        if c == 0
          sqpRounds(problem);
        else
          q = batchSizes(c);
          if q == 0
            q = n + 1;
          end
          talmirRounds(problem, q);
        end
      catch err
        printf('%s: %s\n', problem.label, err.message);
      end
      totals(c + 1) = totals(c + 1) + HS_COUNTS.objective;
      solvedRounds(k, c + 1) = ROUNDS_HS.firstSolvedRound;
      if isnan(HS_BENCH.firstSolved)
        row = sprintf('%s - / %d |', row, HS_COUNTS.objective);
      else
        row = sprintf('%s %d / %d |', row, ROUNDS_HS.firstSolvedRound, HS_BENCH.firstSolved);
      end
    end
    lines{end + 1} = row;
    printf('%s\n', row);
    fflush(stdout);
  end
  lines(end + 1:end + 3) = {'', '| solver | solved | median rounds to 1e-6 (both solve) | sqp''s median there | evaluations until the runs stop |', ...
                            '|---|---|---|---|---|'};
  lines{end + 1} = sprintf('| sqp | %d | - | - | %d |', sum(~isnan(solvedRounds(:, 1))), totals(1));
  for c = 1:nq
    both = ~isnan(solvedRounds(:, 1)) & ~isnan(solvedRounds(:, c + 1));
    lines{end + 1} = sprintf('| matlabTalmir q = %s | %d | %g | %g | %d |', qName(batchSizes(c)), ...
                             sum(~isnan(solvedRounds(:, c + 1))), median(solvedRounds(both, c + 1)), ...
                             median(solvedRounds(both, 1)), totals(c + 1));
  end
end

function talmirRounds(problem, q)
  p = problem.p;
  n = numel(p.xstart);
  p.f = 'hsRoundObjective';
  p.vectorized = 1;
  p.batchSize = q;
  if p.nNLConstraints > 0
    p.c = 'hsBenchConstraint';
  end
  if isfield(p, 'nNLEqualities') && p.nNLEqualities > 0
    p.ceq = 'hsBenchEquality';
  end
  p.scalingFactor = [];
  p.maxFunEvals = 200 * (n + 1);
  p.display = 'off';
  xo = matlabTalmir(problem.rhostart, 1e-6, 5000, p, problem);
end

function sqpRounds(problem)
  p = problem.p;
  n = numel(p.xstart);
  inf = 1.7e308;
  lb = -Inf(n, 1);
  ub = Inf(n, 1);
  if isfield(p, 'bl')
    lb(p.bl > -inf) = p.bl(p.bl > -inf);
    ub(p.bu < inf) = p.bu(p.bu < inf);
  end
  h = @(x) hsConstraintVector(problem, x);
  sqp(p.xstart(:), @(x) sqpCountedObjective(x, problem), [], h, lb, ub, 500, 1e-8);
end

function h = hsConstraintVector(problem, x)
  p = problem.p;
  h = zeros(0, 1);
  if isfield(p, 'a')
    h = p.a * x(:) - p.b(:);
  end
  for j = 1:p.nNLConstraints
    h(end + 1, 1) = hsBenchConstraint(0, j, x(:), problem);
  end
end
