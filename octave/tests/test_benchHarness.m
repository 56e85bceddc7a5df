function cases = test_benchHarness()
% The Octave benchmark harness of bench/octave (make bench): the More-Wild functions against
% their published start values, the noise seeded by the point, the counting objective and
% its budget, and one small run of every solver that must write the tables and plots.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'bench', 'octave'));
  cases = {@everyProblemMatchesItsPublishedStartValue, @noiseDependsOnThePointAlone, ...
           @countingStopsEvaluatingAtTheBudget, @smokeRunOfEverySolverWritesTheOutputs};
end

function everyProblemMatchesItsPublishedStartValue()
  kPublishedDigits = 5e-6;  % f(x0) is published to 6 significant digits
  problems = moreWildProblems();
  assert(numel(problems) == 53, '%d problems, not 53', numel(problems));
  for k = 1:numel(problems)
    problem = problems(k);
    F = moreWildResiduals(problem.fn, problem.x0, problem.m);
    assert(numel(problem.x0) == problem.n && numel(F) == problem.m, ...
           '%s: %d variables and %d residuals, expected %d and %d', problem.name, ...
           numel(problem.x0), numel(F), problem.n, problem.m);
    f = benchValue(problem, problem.x0, false);
    assert(abs(f - problem.fx0) <= kPublishedDigits * problem.fx0, ...
           '%s: f(x0) = %.6e, published %.6e', problem.name, f, problem.fx0);
  end
end

function noiseDependsOnThePointAlone()
  kNoiseLevel = 1e-3;  % relative noise of each residual
  problems = moreWildProblems();
  problem = problems(19);  % watson-6, 31 residuals
  x = problem.x0;
  first = benchValue(problem, x, true);
  rand(5);  % the noise reads no generator: a draw in between changes nothing
  assert(benchValue(problem, x, true) == first, 'the same point gave two noisy values');
  nearby = x;
  nearby(1) = x(1) + eps(x(1));
  assert(benchValue(problem, nearby, true) ~= first, 'neighbouring points share their noise');
  u = pointNoise(x, 1000);
  assert(all(abs(u) < 1) && max(u) > 0.9 && min(u) < -0.9, 'noise not spread over (-1, 1)');
  % sum (F_i (1 + 1e-3 u_i))^2 lies within (1 -+ 1e-3)^2 of sum F_i^2.
  smooth = benchValue(problem, x, false);
  assert(first >= (1 - kNoiseLevel)^2 * smooth && first <= (1 + kNoiseLevel)^2 * smooth ...
         && first ~= smooth, 'noisy value %.9e against smooth %.9e', first, smooth);
end

function countingStopsEvaluatingAtTheBudget()
  global TALMIR_BENCH_STATE
  problems = moreWildProblems();
  problem = problems(7);  % rosenbrock-2
  points = [-1.2, 1; 1, 1; 0, 0; 2, 2; 1, 1];  % values 24.2, 0, 1, 401, 0
  f = arrayfun(@(k) benchValue(problem, points(k, :)', false), (1:rows(points))');
  startCounting(problem, false, 3);
  values = zeros(rows(points), 1);
  for k = 1:rows(points)
    values(k) = countedObjective(points(k, :)');
  end
  assert(TALMIR_BENCH_STATE.count == 3 && TALMIR_BENCH_STATE.callsPastBudget == 2, ...
         '%d counted, %d past the budget', TALMIR_BENCH_STATE.count, ...
         TALMIR_BENCH_STATE.callsPastBudget);
  assert(isequal(TALMIR_BENCH_STATE.bestSoFar, cummin(f(1:3))), 'best so far %s', ...
         mat2str(TALMIR_BENCH_STATE.bestSoFar'));
  % Past the budget the point is not evaluated: the answer is the best value counted (0),
  % not f at the point (401 at (2, 2)).
  assert(isequal(values, [f(1:3); 0; 0]), 'values %s', mat2str(values'));
end

function smokeRunOfEverySolverWritesTheOutputs()
  outDir = tempname();
  cleaner = onCleanup(@() removeFolder(outDir));
  console = evalc('results = runBench(''smoke'', outDir);');
  solvers = benchSolvers();
  for s = 1:numel(solvers)
    for p = 1:numel(results.problems)
      run = results.runs{p, s, 1};
      budget = 10 * (results.problems(p).n + 1);
      what = sprintf('%s on %s', solvers{s}, results.problems(p).name);
      assert(strcmp(run.status, 'ok'), '%s: %s (%s)', what, run.status, run.detail);
      assert(run.evaluations >= 1 && run.evaluations <= budget, '%s: %d evaluations', what, ...
             run.evaluations);
    end
  end
  profiles = fileread(fullfile(outDir, 'data-profiles.md'));
  for s = 1:numel(solvers)
    assertContains(profiles, sprintf('| %s | ', solvers{s}), 'data-profiles.md');
  end
  csv = strsplit(strtrim(fileread(fullfile(outDir, 'evaluations.csv'))), "\n");
  assert(numel(csv) == 1 + numel(solvers) * numel(results.problems), ...
         'evaluations.csv has %d lines', numel(csv));
  assertContains(fileread(fullfile(outDir, 'headline.md')), 'matlabTalmir-auto', 'headline.md');
  png = dir(fullfile(outDir, 'data-profile-smooth-tau1e-05.png'));
  assert(numel(png) == 1 && png.bytes > 0, 'no plot written:\n%s', console);
end

function removeFolder(folder)
  previous = confirm_recursive_rmdir(false);
  rmdir(folder, 's');
  confirm_recursive_rmdir(previous);
end
