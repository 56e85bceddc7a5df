function cases = test_constraints()
% Constrained problems through matlabTalmir: the linear-constraint convention p.a*x >= p.b,
% the Hock-Schittkowski table with its published optima and the multipliers lambdao, an
% infeasible start restored, and the same answers with and without rescaling.
  cases = {@linearConstraintsHoldAsAxGreaterOrEqualB, @hockSchittkowskiTableReachesPublishedOptima, ...
           @infeasibleStartIsRestoredAndTheSolveGoesOn, @rescalingGivesTheSameAnswer, ...
           @sameCallGivesTheSameAnswerInOneSession, @runIsTheSameAfterOtherRunsInOneSession, ...
           @multipliersOfTheFirstPhaseAreStationary};
end

function linearConstraintsHoldAsAxGreaterOrEqualB()
  % min (x1 - 1)^2 + (x2 - 1)^2 subject to x1 + x2 ... 1: read as p.a*x >= p.b the
  % constraint is inactive and the answer is (1, 1); read as p.a*x <= p.b the answer is
  % (0.5, 0.5) with the constraint active.
  % The point returned may lie outside an active constraint by up to the feasibility
  % tolerance, here 3 (1 + 1) 1e-6: x moves by about as much.
  kSolutionTolerance = 1e-4;
  p = struct('xstart', [0; 0], 'f', @(x) (x(1) - 1)^2 + (x(2) - 1)^2, 'a', [1, 1], 'b', 1, ...
             'scalingFactor', []);
  [text, xo, vo, lambdao] = runTalmir(3, 0.1, 1e-7, 1000, p);
  assert(isequal(size(xo), [2 1]), 'no solution:\n%s', text);
  assert(max(abs(xo - [1; 1])) < kSolutionTolerance, 'xo = %s, not (1, 1)', mat2str(xo'));
  assert(isequal(lambdao, zeros(5, 1)), 'lambdao = %s: the constraint is not active', ...
         mat2str(lambdao'));
  % The other reading written in this convention: -x1 - x2 >= -1, active at (0.5, 0.5).
  p.a = [-1, -1];
  p.b = -1;
  [text, xo, vo, lambdao] = runTalmir(3, 0.1, 1e-7, 1000, p);
  assert(max(abs(xo - [0.5; 0.5])) < kSolutionTolerance, 'xo = %s, not (0.5, 0.5)', mat2str(xo'));
  assert(lambdao(5) > 0 && all(lambdao(1:4) == 0), 'lambdao = %s', mat2str(lambdao'));
end

function relaxed = knownShortfall(label)
% The checks each known shortfall leaves out (the others hold), with the measured result:
% none on this table today (label is kept for the next one).
  relaxed = {};
end

function hockSchittkowskiTableReachesPublishedOptima()
  % Tolerances, relative to max(1, |x*_i|) and max(1, |f*|): the final model is sampled at
  % rhoend = 1e-6; the returned point may violate a constraint by up to the system's
  % feasibility tolerance (reported as tolerance below), which moves x and f by about the
  % multipliers times that; the published optima of HS65 and HS100 carry 7 to 10 digits.
  kXTolerance = 1e-4;
  % The known shortfalls in x (below) still end within this of x*.
  kRelaxedXTolerance = 1e-3;
  kFTolerance = 1e-4;
  % Feasibility tolerances of the system: (2n + m)(1 + largest |bound|, |b| or residual met
  % during the run) 1e-6 for bounds and linear constraints, nNL (1 + largest c_j met during
  % the run) 1e-6 for non-linear ones. This test does not see the points met: it allows twice
  % the linear tolerance computed at the start and the solution, and takes the largest c_j
  % met as at least kLargestConstraintMet (the values measured on this table stay below).
  kRelativeFeasibility = 1e-6;
  kLinearSlack = 2;
  kLargestConstraintMet = 20;
  % grad f = sum lambda_k grad c_k at the solution, relative to 1 + |grad f|: the multipliers
  % come from the model's gradient, exact to about rhoend times the second derivatives.
  kStationarityTolerance = 1e-3;
  problems = hockSchittkowskiProblems();
  failures = {};
  for k = 1:numel(problems)
    problem = problems(k);
    p = problem.p;
    n = numel(p.xstart);
    m = 0;
    if isfield(p, 'a')
      m = rows(p.a);
    end
    [xo, vo, lambdao, text, counts] = hsSolve(problem, problem.rhostart, 1e-6, 'none');
    if ~isequal(size(xo), [n 1])
      failures{end + 1} = sprintf('%s: no solution', problem.label);
      continue;
    end
    xError = max(abs(xo - problem.xOptimum) ./ max(1, abs(problem.xOptimum)));
    fError = abs(vo - problem.fOptimum) / max(1, abs(problem.fOptimum));
    largest = max(abs([1; p.xstart(:)]));
    if isfield(p, 'bl')
      finite = abs([p.bl(:); p.bu(:)]) < 1e308;
      bounds = [p.bl(:); p.bu(:)];
      largest = max([largest; abs(bounds(finite))]);
    end
    if m > 0
      largest = max([largest; abs(p.b(:)); abs(p.a * xo - p.b(:)); abs(p.a * p.xstart - p.b(:))]);
    end
    linearTolerance = kLinearSlack * (2 * n + m) * (1 + largest) * kRelativeFeasibility;
    cValues = arrayfun(@(j) [problem.c(j, xo), problem.c(j, p.xstart)], 1:p.nNLConstraints, ...
                       'UniformOutput', false);
    nonlinearTolerance = p.nNLConstraints * ...
        (1 + max([kLargestConstraintMet, cValues{:}])) * kRelativeFeasibility;
    linearViolation = hsLinearViolation(problem, xo);
    nonlinearViolation = hsNonlinearViolation(problem, xo);
    % lambdao: 2n + m + nNL entries, non-zero exactly at the constraints active at x*, of
    % the published sign, and a stationary Lagrangian.
    sizeOk = isequal(size(lambdao), [2 * n + m + p.nNLConstraints, 1]);
    residual = NaN;
    activeOk = false;
    signOk = false;
    if sizeOk
      residual = problem.gradf(xo);
      for kk = find(lambdao ~= 0)'
        residual = residual - lambdao(kk) * hsConstraintGradient(problem, kk, xo);
      end
      residual = max(abs(residual)) / (1 + max(abs(problem.gradf(xo))));
      activeOk = isequal(reshape(find(lambdao ~= 0), 1, []), reshape(problem.active, 1, []));
      signOk = all(sign(lambdao(problem.active))' == sign(problem.multipliers));
    end
    printf(['  %s: n = %d, %d evaluations of f, %d constraint calls, %d outside; ', ...
            'f = %.9g (f* = %.9g), x error %.1e, f error %.1e, violation %.1e / %.1e, ', ...
            'stationarity %.1e\n'], problem.label, n, counts.objective, counts.constraint, ...
           counts.outside, vo, problem.fOptimum, xError, fError, linearViolation, ...
           nonlinearViolation, residual);
    relaxed = knownShortfall(problem.label);
    problemFailures = {};
    if xError > kXTolerance && (~any(strcmp(relaxed, 'x')) || xError > kRelaxedXTolerance)
      problemFailures{end + 1} = sprintf('x error %.1e', xError);
    end
    if fError > kFTolerance, problemFailures{end + 1} = sprintf('f error %.1e', fError); end
    if linearViolation > linearTolerance
      problemFailures{end + 1} = sprintf('linear violation %.1e > %.1e', linearViolation, linearTolerance);
    end
    if nonlinearViolation > nonlinearTolerance
      problemFailures{end + 1} = sprintf('non-linear violation %.1e > %.1e', nonlinearViolation, nonlinearTolerance);
    end
    if ~sizeOk, problemFailures{end + 1} = sprintf('lambdao of size %s', mat2str(size(lambdao))); end
    if sizeOk && ~activeOk && ~any(strcmp(relaxed, 'active'))
      problemFailures{end + 1} = sprintf('lambdao non-zero at %s, active at x*: %s', ...
                                          mat2str(find(lambdao ~= 0)'), mat2str(problem.active));
    end
    if sizeOk && activeOk && ~signOk
      problemFailures{end + 1} = sprintf('lambdao = %s', mat2str(lambdao', 4));
    end
    if sizeOk && residual > kStationarityTolerance && ~any(strcmp(relaxed, 'stationarity'))
      problemFailures{end + 1} = sprintf('stationarity residual %.1e', residual);
    end
    if ~isempty(problemFailures)
      failures{end + 1} = sprintf('%s: %s', problem.label, strjoin(problemFailures, ', '));
    end
  end
  assert(isempty(failures), '%s', strjoin(failures, '; '));
end

function multipliersOfTheFirstPhaseAreStationary()
  % HS23 and HS33 from the first set the run takes by default on non-linear inequalities
  % (n+1 points) and from 2n+1: the last sets of such runs are not always poised around the
  % answer, and lambdao came from models with wrong gradients (stationarity residual 0.34 of
  % 1 + |grad f| on HS23, 1.8e-2 on HS33, from n+1 points). Measured now: at most 8.9e-5
  % (HS33 from 2n+1 points); lambdao is 0 at the constraints inactive at x*.
  kStationarityTolerance = 1e-3;
  problems = hockSchittkowskiProblems('extended');
  failures = {};
  for label = {'HS23', 'HS33'}
    problem = problems(strcmp({problems.label}, label{1}));
    for design = {'', '2n+1'}
      if ~isempty(design{1})
        problem.p.initialPoints = design{1};
      end
      [xo, vo, lambdao] = hsSolve(problem, problem.rhostart, 1e-6, 'none');
      residual = problem.gradf(xo);
      for kk = find(lambdao ~= 0)'
        residual = residual - lambdao(kk) * hsConstraintGradient(problem, kk, xo);
      end
      residual = max(abs(residual)) / (1 + max(abs(problem.gradf(xo))));
      inactive = setdiff(1:numel(lambdao), problem.active);
      name = design{1};
      if isempty(name)
        name = 'the default set';
      end
      printf('  %s from %s: stationarity %.1e\n', label{1}, name, residual);
      if residual > kStationarityTolerance || any(lambdao(inactive) ~= 0)
        failures{end + 1} = sprintf('%s (%s): residual %.1e, lambdao = %s', label{1}, name, ...
                                    residual, mat2str(lambdao', 4));
      end
    end
  end
  assert(isempty(failures), '%s', strjoin(failures, '; '));
end

function infeasibleStartIsRestoredAndTheSolveGoesOn()
  % HS21 from (-1, -1), which violates x1 >= 2 and 10 x1 - x2 >= 10. Its projection onto
  % the bounds, (2, -1), satisfies the linear constraint: the start is moved there exactly,
  % without the inner runs of the restoration.
  kSolutionTolerance = 1e-5;
  problems = hockSchittkowskiProblems();
  problem = problems(strcmp({problems.label}, 'HS21'));
  [xo, vo, lambdao, text] = hsSolve(problem, problem.rhostart, 1e-6, 'none');
  assertContains(text, sprintf('The starting point lies outside the bounds: it is moved onto them.\n'), 'HS21');
  assert(isempty(strfind(text, 'Feasibility restoration phase 1/2.')), 'inner runs:\n%s', text);
  finished = strfind(text, 'moved onto them.');
  assert(~isempty(strfind(text(finished:end), 'Best Value Objective=')), ...
         'the solve does not go on after the restoration:\n%s', text);
  assert(max(abs(xo - [2; 0])) < kSolutionTolerance, 'xo = %s', mat2str(xo'));
  assert(abs(vo - (-99.96)) < kSolutionTolerance, 'vo = %.9g', vo);
end

function rescalingGivesTheSameAnswer()
  % Bounds, linear and non-linear constraints, solved without rescaling, with automatic
  % factors and with given ones: the same answer up to the tolerance of the solves.
  % Each solve is within 1e-4 of x* (relative to max(1, |x*_i|)); the feasibility tolerance
  % applies to the scaled variables, so with a factor s_i a solution may lie s_i times as
  % far outside a bound in the user's variables (measured on HS76 with the factor 10 on x3:
  % x3 = -6.6e-4 against -6.6e-5 without rescaling).
  kSameAnswer = 2e-4;
  problems = hockSchittkowskiProblems();
  for label = {'HS35', 'HS65', 'HS76'}
    problem = problems(strcmp({problems.label}, label{1}));
    n = numel(problem.p.xstart);
    given = 10 .^ (mod(0:n - 1, 3)' - 1);  % 0.1, 1, 10, ...
    [x0, v0, ~, text0] = hsSolve(problem, 0.1, 1e-6, 'none');
    [xa, va, ~, texta] = hsSolve(problem, 0.1, 1e-6, 'auto');
    [xg, vg, ~, textg] = hsSolve(problem, 0.1, 1e-6, given);
    assert(isequal(size(x0), [n 1]) && isequal(size(xa), [n 1]) && isequal(size(xg), [n 1]), ...
           '%s: no solution:\n%s\n%s\n%s', label{1}, text0, texta, textg);
    scale = max(1, abs(x0));
    assert(max(abs(xa - x0) ./ scale) < kSameAnswer, '%s: automatic factors give %s, none %s', ...
           label{1}, mat2str(xa', 8), mat2str(x0', 8));
    assert(max(abs(xg - x0) ./ scale) < kSameAnswer * max(given), '%s: factors %s give %s, none %s', ...
           label{1}, mat2str(given'), mat2str(xg', 8), mat2str(x0', 8));
  end
end

% Regression: the penalty step's random restarts drew from a generator that was never
% reseeded, so HS43 solved twice in one session ended 8.5e-5 apart, and the answers of the
% table depended on the tests run before it. Each call now starts the generator afresh.
function sameCallGivesTheSameAnswerInOneSession()
  problems = hockSchittkowskiProblems();
  problem = problems(strcmp({problems.label}, 'HS43'));
  [x1, v1] = hsSolve(problem, 0.1, 1e-6, 'none');
  [x2, v2] = hsSolve(problem, 0.1, 1e-6, 'none');
  assert(isequal(x1, x2) && isequal(v1, v2), 'HS43 twice: %s then %s', mat2str(x1', 17), ...
         mat2str(x2', 17));
end

% A run is the same whatever ran before it in the session: A, then calls of other sizes and
% kinds (other numbers of variables and constraints, the exact path, linear rows, the front),
% then A again gives A's trace bit for bit, through the MEX and through talmir.
function runIsTheSameAfterOtherRunsInOneSession()
  f = @(x) (x(1) - 2)^2 + (x(2) - 1)^2;
  discs = @(m) struct('xstart', [0; 0], 'f', f, 'nNLConstraints', m, ...
                      'c', @(g, J, x) 1 + (J - 1) / m - x' * x, 'constraintsAtOnce', true, ...
                      'scalingFactor', [], 'maxFunEvals', 40);
  exponential = struct('xstart', [0; 0], 'f', @(x) (x(1) - 2)^2 + (x(2) - 2)^2, ...
                       'nNLConstraints', 1, 'c', @(g, J, x) 2 - exp(x(1)) - x(2), ...
                       'exactConstraints', 1, 'scalingFactor', []);
  mexRuns = {{0.5, discs(2000)}, {0.5, exponential}};
  nonlcon = @(m) @(x) deal(x' * x - 1 - (0:m - 1)' / m, []);
  opts = struct('Display', 'off', 'MaxFunctionEvaluations', 40);
  frontRun = @(m) talmir(f, [0; 0], [], [], [], [], [], [], nonlcon(m), opts);
  problems = hockSchittkowskiProblems();
  hs43 = problems(strcmp({problems.label}, 'HS43'));
  % A nested function shares the caller's variables: its loop has a name of its own.
  function others()
    for other = 1:numel(mexRuns)
      mexTrace(mexRuns{other});
    end
    mexTrace({0.5, discs(10)});
    hsSolve(hs43, 0.1, 1e-6, 'none');
    frontRun(10);
    talmir(@(x) sum((x - 1) .^ 2), zeros(5, 1), [1, 1, 1, 1, 1], 2, [], [], -ones(5, 1), ...
           ones(5, 1), [], opts);
  end
  for k = 1:numel(mexRuns)
    first = mexTrace(mexRuns{k});
    others();
    again = mexTrace(mexRuns{k});
    assert(~isempty(first) && isequal(again, first), ...
           'matlabTalmir run %d: %d trace lines, then %d after other runs', k, rows(first), ...
           rows(again));
  end
  [x1, ~, ~, out1] = frontRun(2000);
  others();
  [x2, ~, ~, out2] = frontRun(2000);
  assert(isequal(x2, x1) && isequal(out2.trace, out1.trace), ...
         'talmir: %s and %d trace lines, then %s and %d after other runs', mat2str(x1', 17), ...
         rows(out1.trace), mat2str(x2', 17), rows(out2.trace));
end

function trace = mexTrace(run)
  % The trace of matlabTalmir(rhostart, 1e-6, 0, p) for run = {rhostart, p}, its text unseen.
  [~, ~, ~, trace] = evalRun(run{1}, run{2});
end

function [text, xo, vo, trace] = evalRun(rhostart, p)
  text = evalc('[xo, vo, lambdao, trace] = matlabTalmir(rhostart, 1e-6, 0, p);');
end
