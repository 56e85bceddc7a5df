function results = runBench(mode, outDir)
% runBench  Puts matlabTalmir and its peers (benchSolvers) on the More-Wild problems and
% writes what they achieved within the same evaluation budget. Every evaluation is counted
% by the objective itself (countedObjective), not by the solvers, which count differently.
%   mode 'full'   the 53 problems, smooth and noisy, tau = 1e-1, 1e-3, 1e-5, 1e-7 (make bench)
%        'quick'  a dozen problems, smooth, tau = 1e-5                       (make bench-quick)
%        'smoke'  three small problems, smooth, budget 10 (n+1): a check of the harness
%   outDir        folder of the outputs (created when missing):
%     data-profiles.md   fraction of problems solved within alpha = 1, 2, 5, 10, 25, 50, 100
%                        simplex gradients (alpha (n+1) evaluations), per form, tau and solver
%     headline.md        the fractions at tau = 1e-3, 1e-5 and 1e-7 within 1, 2, 5, 25 and 100
%                        simplex gradients; the total evaluations each solver spends until
%                        it stops (within the budget) and the runs that end before it; median
%                        ratio of evaluations of matlabTalmir to those of BOBYQA and NEWUOA on
%                        the problems both solve
%     extra.md           (full mode) the extra problems of benchExtraProblems: evaluations
%                        until each solver stops, its best f - f*, and the evaluations it
%                        needs to come within 1e-6 (1 + |f*|) of f*
%     evaluations.csv    one line per problem, form and solver: evaluations counted, calls past
%                        the budget, status, f(x0), best f, f_L, evaluations to solve per tau
%     data-profile-<form>-tau<tau>.png   the data profiles drawn
%     results.mat        everything above and the best-so-far history of every run
% Protocol (More and Wild, 2009): budget 100 (n+1) evaluations; a run solves a problem at
% tolerance tau after k evaluations when f(x0) - min_{j<=k} f(x_j) >= (1 - tau)(f(x0) - f_L),
% f_L the least value any solver found within the budget on that problem and form. f(x0) is
% computed by the harness itself (not counted): every solver starts at x0.
  if nargin < 2
    outDir = fullfile(pwd, 'bench');
  end
  switch mode
    case 'full'
      problemNumbers = 1:53;
      forms = {'smooth', 'noisy'};
      taus = [1e-1, 1e-3, 1e-5, 1e-7];
      budgetFactor = 100;
    case 'quick'
      % One problem of each of twelve functions, n = 2 to 10.
      problemNumbers = [1, 7, 9, 11, 15, 17, 19, 29, 35, 36, 43, 52];
      forms = {'smooth'};
      taus = 1e-5;
      budgetFactor = 100;
    case 'smoke'
      problemNumbers = [7, 9, 11];
      forms = {'smooth'};
      taus = 1e-5;
      budgetFactor = 10;
    otherwise
      error('runBench: mode must be ''full'', ''quick'' or ''smoke'', not ''%s''', mode);
  end
  alphas = [1, 2, 5, 10, 25, 50, 100];
  allProblems = moreWildProblems();
  problems = allProblems(problemNumbers);
  solvers = benchSolvers();
  nProblems = numel(problems);
  nSolvers = numel(solvers);
  nForms = numel(forms);
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end

  started = tic;
  runs = cell(nProblems, nSolvers, nForms);
  f0 = zeros(nProblems, nForms);
  for f = 1:nForms
    noisy = strcmp(forms{f}, 'noisy');
    for p = 1:nProblems
      budget = budgetFactor * (problems(p).n + 1);
      f0(p, f) = benchValue(problems(p), problems(p).x0, noisy);
      for s = 1:nSolvers
        runs{p, s, f} = runSolver(solvers{s}, problems(p), noisy, budget);
        run = runs{p, s, f};
        printf('%-6s %-16s %-18s %5d evaluations %6d past budget %7.2f s  %s\n', forms{f}, ...
               problems(p).name, solvers{s}, run.evaluations, run.callsPastBudget, ...
               run.seconds, run.status);
        fflush(stdout);
      end
    end
    printf('runBench: %s form done after %.1f s\n', forms{f}, toc(started));
  end

  % f_L: the least value any solver found within the budget (min ignores NaN).
  fL = zeros(nProblems, nForms);
  for f = 1:nForms
    for p = 1:nProblems
      fL(p, f) = min(cellfun(@(r) min(r.bestSoFar), runs(p, :, f)));
    end
  end
  % evaluationsToSolve(p, s, f, t): the first k at which run (p, s, f) solves at taus(t),
  % Inf when it never does within the budget.
  evaluationsToSolve = Inf(nProblems, nSolvers, nForms, numel(taus));
  for f = 1:nForms
    for p = 1:nProblems
      for t = 1:numel(taus)
        target = f0(p, f) - (1 - taus(t)) * (f0(p, f) - fL(p, f));
        for s = 1:nSolvers
          k = find(runs{p, s, f}.bestSoFar <= target, 1);
          if ~isempty(k)
            evaluationsToSolve(p, s, f, t) = k;
          end
        end
      end
    end
  end
  simplexGradients = [problems.n]' + 1;
  % profiles(s, a, f, t): fraction of problems that solver s solves at taus(t) within
  % alphas(a) (n+1) evaluations.
  profiles = zeros(nSolvers, numel(alphas), nForms, numel(taus));
  for f = 1:nForms
    for t = 1:numel(taus)
      profiles(:, :, f, t) = dataProfile(evaluationsToSolve(:, :, f, t), simplexGradients, alphas);
    end
  end
  seconds = toc(started);

  results = struct('mode', mode, 'problems', problems, 'solvers', {solvers}, ...
                   'forms', {forms}, 'taus', taus, 'alphas', alphas, ...
                   'budgetFactor', budgetFactor, 'f0', f0, 'fL', fL, ...
                   'evaluationsToSolve', evaluationsToSolve, 'profiles', profiles, ...
                   'seconds', seconds);
  results.runs = runs;
  writeProfileTables(fullfile(outDir, 'data-profiles.md'), results);
  writeHeadline(fullfile(outDir, 'headline.md'), results);
  writeEvaluations(fullfile(outDir, 'evaluations.csv'), results);
  if strcmp(mode, 'full')
    results.extra = runExtraProblems(solvers, forms, budgetFactor);
    writeExtra(fullfile(outDir, 'extra.md'), results.extra, solvers, forms);
  end
  plotProfiles(outDir, results);
  save('-binary', fullfile(outDir, 'results.mat'), 'results');
  printf('runBench: %s mode, %d problems x %d forms x %d solvers in %.1f s; outputs in %s\n', ...
         mode, nProblems, nForms, nSolvers, seconds, outDir);
end

function writeProfileTables(fileName, results)
  fid = fopen(fileName, 'w');
  closer = onCleanup(@() fclose(fid));
  fprintf(fid, ['# Data profiles (%s mode): fraction of %d problems solved within alpha ', ...
                'simplex gradients (alpha (n+1) evaluations); budget %d (n+1)\n'], ...
          results.mode, numel(results.problems), results.budgetFactor);
  for f = 1:numel(results.forms)
    for t = 1:numel(results.taus)
      fprintf(fid, '\n## %s, tau = %.0e\n\n', results.forms{f}, results.taus(t));
      fprintf(fid, '| solver |%s\n', sprintf(' alpha %d |', results.alphas));
      fprintf(fid, '|---|%s\n', repmat('---|', 1, numel(results.alphas)));
      for s = 1:numel(results.solvers)
        fprintf(fid, '| %s |%s\n', results.solvers{s}, ...
                sprintf(' %.2f |', results.profiles(s, :, f, t)));
      end
    end
  end
end

function writeHeadline(fileName, results)
  fid = fopen(fileName, 'w');
  closer = onCleanup(@() fclose(fid));
  headlineTaus = intersect(results.taus, [1e-3, 1e-5, 1e-7]);
  headlineAlphas = intersect(results.alphas, [1, 2, 5, 25, 100]);
  fprintf(fid, '# Headline figures (%s mode, %d problems, %.0f s)\n\n', results.mode, ...
          numel(results.problems), results.seconds);
  fprintf(fid, 'Fraction of problems solved within alpha simplex gradients.\n\n');
  header = '| solver |';
  for f = 1:numel(results.forms)
    for t = 1:numel(headlineTaus)
      for a = 1:numel(headlineAlphas)
        header = [header, sprintf(' %s %.0e a%d |', results.forms{f}, headlineTaus(t), ...
                                  headlineAlphas(a))];
      end
    end
  end
  nColumns = numel(results.forms) * numel(headlineTaus) * numel(headlineAlphas);
  fprintf(fid, '%s\n|---|%s\n', header, repmat('---|', 1, nColumns));
  for s = 1:numel(results.solvers)
    fprintf(fid, '| %s |', results.solvers{s});
    for f = 1:numel(results.forms)
      for t = 1:numel(headlineTaus)
        for a = 1:numel(headlineAlphas)
          fprintf(fid, ' %.2f |', results.profiles(s, results.alphas == headlineAlphas(a), f, ...
                                                  results.taus == headlineTaus(t)));
        end
      end
    end
    fprintf(fid, '\n');
  end
  % The evaluations each run spends until it stops (counted, so at most the budget), and the
  % runs that stop on their own before the budget is spent.
  fprintf(fid, ['\nTotal evaluations until the runs end (each at most its budget), and the ', ...
                'runs that end before the budget is spent.\n\n']);
  header = '| solver |';
  for f = 1:numel(results.forms)
    header = [header, sprintf(' %s: total evaluations | %s: ended before the budget |', ...
                              results.forms{f}, results.forms{f})];
  end
  fprintf(fid, '%s\n|---|%s\n', header, repmat('---|', 1, 2 * numel(results.forms)));
  for s = 1:numel(results.solvers)
    fprintf(fid, '| %s |', results.solvers{s});
    for f = 1:numel(results.forms)
      spent = cellfun(@(r) r.evaluations, results.runs(:, s, f));
      budgets = cellfun(@(r) numel(r.bestSoFar), results.runs(:, s, f));
      early = cellfun(@(r) r.callsPastBudget == 0, results.runs(:, s, f)) & spent < budgets;
      fprintf(fid, ' %d | %d |', sum(spent), sum(early));
    end
    fprintf(fid, '\n');
  end
  fprintf(fid, ['\nMedian over the problems both solve of (evaluations of the row solver to ', ...
                'solve) / (evaluations of the column solver to solve); in brackets the ', ...
                'number of such problems.\n\n']);
  rows = find(strncmp(results.solvers, 'matlabTalmir', numel('matlabTalmir')));
  columns = find(ismember(results.solvers, {'BOBYQA', 'NEWUOA'}));
  header = '| solver |';
  for f = 1:numel(results.forms)
    for t = 1:numel(results.taus)
      for c = columns
        header = [header, sprintf(' %s %.0e / %s |', results.forms{f}, results.taus(t), ...
                                  results.solvers{c})];
      end
    end
  end
  nColumns = numel(results.forms) * numel(results.taus) * numel(columns);
  fprintf(fid, '%s\n|---|%s\n', header, repmat('---|', 1, nColumns));
  for r = rows
    fprintf(fid, '| %s |', results.solvers{r});
    for f = 1:numel(results.forms)
      for t = 1:numel(results.taus)
        for c = columns
          mine = results.evaluationsToSolve(:, r, f, t);
          theirs = results.evaluationsToSolve(:, c, f, t);
          both = isfinite(mine) & isfinite(theirs);
          if any(both)
            fprintf(fid, ' %.2f (%d) |', median(mine(both) ./ theirs(both)), sum(both));
          else
            fprintf(fid, ' - (0) |');
          end
        end
      end
    end
    fprintf(fid, '\n');
  end
end

function writeEvaluations(fileName, results)
  fid = fopen(fileName, 'w');
  closer = onCleanup(@() fclose(fid));
  fprintf(fid, 'number,problem,n,form,solver,budget,evaluations,callsPastBudget,status,');
  fprintf(fid, 'seconds,f0,fBest,fL%s,detail\n', sprintf(',toSolve_tau%.0e', results.taus));
  for f = 1:numel(results.forms)
    for p = 1:numel(results.problems)
      problem = results.problems(p);
      for s = 1:numel(results.solvers)
        run = results.runs{p, s, f};
        fprintf(fid, '%d,%s,%d,%s,%s,%d,%d,%d,"%s",%.3f,%.9e,%.9e,%.9e', problem.number, ...
                problem.name, problem.n, results.forms{f}, results.solvers{s}, ...
                numel(run.bestSoFar), run.evaluations, run.callsPastBudget, ...
                strrep(run.status, '"', ''''), run.seconds, results.f0(p, f), ...
                min(run.bestSoFar), results.fL(p, f));
        fprintf(fid, ',%d', squeeze(results.evaluationsToSolve(p, s, f, :)));
        fprintf(fid, ',"%s"\n', strrep(run.detail, '"', ''''));
      end
    end
  end
end

function extra = runExtraProblems(solvers, forms, budgetFactor)
% The problems of benchExtraProblems, each solver, each form, with the budget of the set.
  problems = benchExtraProblems();
  extra = struct('problems', problems, 'runs', {cell(numel(problems), numel(solvers), ...
                                                       numel(forms))});
  for f = 1:numel(forms)
    noisy = strcmp(forms{f}, 'noisy');
    for p = 1:numel(problems)
      budget = budgetFactor * (problems(p).n + 1);
      for s = 1:numel(solvers)
        run = runSolver(solvers{s}, problems(p), noisy, budget);
        extra.runs{p, s, f} = run;
        printf('%-6s %-16s %-18s %5d evaluations %6d past budget %7.2f s  %s\n', forms{f}, ...
               problems(p).name, solvers{s}, run.evaluations, run.callsPastBudget, ...
               run.seconds, run.status);
        fflush(stdout);
      end
    end
  end
end

function writeExtra(fileName, extra, solvers, forms)
  fid = fopen(fileName, 'w');
  closer = onCleanup(@() fclose(fid));
  fprintf(fid, ['# Extra problems: evaluations until the run ends (budget 100 (n+1)), best ', ...
                'f - f*, evaluations to come within 1e-6 (1 + |f*|) of f* (- when never)\n']);
  for f = 1:numel(forms)
    fprintf(fid, '\n## %s\n\n| solver |', forms{f});
    for p = 1:numel(extra.problems)
      fprintf(fid, ' %s: until the end | f - f* | within 1e-6 |', extra.problems(p).name);
    end
    fprintf(fid, '\n|---|%s\n', repmat('---|', 1, 3 * numel(extra.problems)));
    for s = 1:numel(solvers)
      fprintf(fid, '| %s |', solvers{s});
      for p = 1:numel(extra.problems)
        run = extra.runs{p, s, f};
        fStar = extra.problems(p).fStar;
        % The smooth value of the best point is not known for the noisy form: its best value.
        reached = find(run.bestSoFar - fStar <= 1e-6 * (1 + abs(fStar)), 1);
        if isempty(reached)
          reachedText = '-';
        else
          reachedText = sprintf('%d', reached);
        end
        fprintf(fid, ' %d | %.2e | %s |', run.evaluations, min(run.bestSoFar) - fStar, reachedText);
      end
      fprintf(fid, '\n');
    end
  end
end
