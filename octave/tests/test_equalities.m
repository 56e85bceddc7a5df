function cases = test_equalities()
% Non-linear equalities through matlabTalmir: p.nNLEqualities equalities h_J(x) = 0 of p.ceq,
% called as p.c is, once per equality at each point where p.f is evaluated; the start need
% not satisfy them; the answer holds |h_J| within 1e-6 and lambdao ends with their
% multipliers. Without the fields (or with p.nNLEqualities = 0) nothing changes.
  cases = {@circleIsSolvedFromAnInfeasibleStart, @equalityTableIsSolved, ...
           @equalityAndInequalityTogether, @zeroEqualitiesChangeNothing, @equalityFieldsAreChecked};
end

function [xo, vo, lambdao, trace, calls] = solveCircle(extra)
  global TALMIR_TEST_EQUALITY_CALLS
  TALMIR_TEST_EQUALITY_CALLS = zeros(0, 4);
  p = struct('xstart', [0; 0], 'f', @(x) (x(1) - 2)^2 + (x(2) - 2)^2, 'nNLEqualities', 1, ...
             'ceq', @recordedCircle, 'scalingFactor', [], 'display', 'off');
  names = fieldnames(extra);
  for k = 1:numel(names)
    p.(names{k}) = extra.(names{k});
  end
  [xo, vo, lambdao, trace] = matlabTalmir(0.1, 1e-6, 0, p);
  calls = TALMIR_TEST_EQUALITY_CALLS;
end

function [value, err] = recordedCircle(isGradNeeded, J, x)
  % The unit circle |x|^2 - 1 = 0 (J = 1), each call kept as [0, J, x'].
  global TALMIR_TEST_EQUALITY_CALLS
  TALMIR_TEST_EQUALITY_CALLS(end + 1, :) = [0, J, x(:)'];
  value = x(:)' * x(:) - 1;
  err = 0;
end

function circleIsSolvedFromAnInfeasibleStart()
  % Written as the pair h >= 0, -h >= 0 the circle ended at (0.99992, 0.013), f = 4.95; as
  % an equality: (1, 1) / sqrt(2), f = 2 (2 - 1/sqrt(2))^2 = 3.343, multiplier
  % grad f = mu grad h: mu = 1 - 2 sqrt(2) = -1.828.
  [xo, vo, lambdao, trace, calls] = solveCircle(struct());
  assert(max(abs(xo - sqrt(0.5))) < 1e-6, 'xo = %s', mat2str(xo', 10));
  assert(abs(vo - 2 * (2 - sqrt(0.5))^2) < 1e-9, 'vo = %.12g', vo);
  assert(abs(norm(xo)^2 - 1) <= 1e-6, '|h| = %g', abs(norm(xo)^2 - 1));
  assert(numel(lambdao) == 5, '%d multipliers', numel(lambdao));
  assert(abs(lambdao(5) - (1 - 2 * sqrt(2))) < 1e-4, 'lambdao(5) = %.8g', lambdao(5));
  assert(all(lambdao(1:4) == 0), 'bound multipliers %s', mat2str(lambdao(1:4)'));
  % One call per evaluated point, none elsewhere (no restoration: there is no inequality).
  points = calls(:, 3:end);
  assert(rows(unique(points, 'rows')) == rows(points), 'p.ceq called twice at one point');
  assert(all(ismember(points, trace(:, 1:2), 'rows')), 'p.ceq called where f was not evaluated');
  assert(all(calls(:, 2) == 1), 'J other than 1');
end

function equalityTableIsSolved()
  % The Hock-Schittkowski problems with equalities (and the circle) through the MEX: f*
  % to 1e-5 (relative to max(1, |f*|)), |h_j| <= 1e-6 at the answer, one call of each
  % equality per evaluated point.
  global HS_COUNTS
  problems = hsEqualityProblems();
  for k = 1:numel(problems)
    problem = problems(k);
    p = problem.p;
    p.f = 'hsObjective';
    p.ceq = 'hsEquality';
    p.scalingFactor = [];
    p.display = 'off';
    hsResetCounts();
    [xo, vo, lambdao, trace] = matlabTalmir(problem.rhostart, 1e-6, 5000, p, problem);
    label = problem.label;
    assert(abs(vo - problem.fOptimum) <= 1e-5 * max(1, abs(problem.fOptimum)), ...
           '%s: f = %.10g, f* = %.10g', label, vo, problem.fOptimum);
    assert(hsNonlinearViolation(problem, xo) <= 1e-6, '%s: |h| = %g', label, ...
           hsNonlinearViolation(problem, xo));
    assert(numel(lambdao) == 2 * numel(xo) + p.nNLEqualities, '%s: %d multipliers', label, numel(lambdao));
    assert(HS_COUNTS.constraint <= p.nNLEqualities * rows(trace), '%s: %d calls for %d points', ...
           label, HS_COUNTS.constraint, rows(trace));
  end
end

function equalityAndInequalityTogether()
  % The circle with the strip 0.6 - x1 >= 0 through p.c: x* = (0.6, 0.8), grad f = lambda_c
  % grad c + mu grad h with lambda_c = 1, mu = -1.5 (lambdao(5) and lambdao(6)).
  [xo, vo, lambdao] = solveCircle(struct('nNLConstraints', 1, 'c', @(g, J, x) 0.6 - x(1)));
  assert(max(abs(xo - [0.6; 0.8])) < 1e-6, 'xo = %s', mat2str(xo', 10));
  assert(numel(lambdao) == 6, '%d multipliers', numel(lambdao));
  assert(max(abs(lambdao(5:6) - [1; -1.5])) < 1e-3, 'lambdao(5:6) = %s', mat2str(lambdao(5:6)', 6));
end

function zeroEqualitiesChangeNothing()
  % p.nNLEqualities = 0 (with or without p.ceq) is the problem without equalities, bit for
  % bit: same trace, same answer, same multipliers.
  base = struct('xstart', [3; 3], 'f', @(x) (x(1) - 2)^2 + (x(2) - 2)^2, 'nNLConstraints', 1, ...
                'c', @(g, J, x) 1 - x(:)' * x(:), 'display', 'off');
  [x1, v1, l1, t1] = matlabTalmir(0.5, 1e-6, 0, base);
  with = base;
  with.nNLEqualities = 0;
  with.ceq = @(g, J, x) error('never called');
  [x2, v2, l2, t2] = matlabTalmir(0.5, 1e-6, 0, with);
  assert(isequal(t1, t2) && isequal(x1, x2) && isequal(v1, v2) && isequal(l1, l2), ...
         'p.nNLEqualities = 0 changed the run');
end

function equalityFieldsAreChecked()
  texts = talmirTexts();
  p = struct('xstart', [0; 0], 'f', @(x) sum(x.^2), 'nNLEqualities', 1);
  [text, results{1:2}] = runTalmir(2, 0.1, 1e-6, 0, p);
  assertText(text, [texts.banner sprintf('TALMIR ERROR: no ''parameter.ceq''.\n')], 'no p.ceq');
  assertEmptyResults(results, 2, 'no p.ceq');
  p.nNLEqualities = -1;
  p.ceq = @(g, J, x) x(1);
  [text, results{1:2}] = runTalmir(2, 0.1, 1e-6, 0, p);
  assertText(text, [texts.banner sprintf(['TALMIR ERROR: ''parameter.nNLEqualities'' must be a ', ...
                    'whole number from 0 to 2147483647.\n'])], 'negative count');
  p.nNLEqualities = 1;
  p.ceq = 3;
  [text, results{1:2}] = runTalmir(2, 0.1, 1e-6, 0, p);
  assertText(text, [texts.banner sprintf(['TALMIR ERROR: ''parameter.ceq'' must be a function name ', ...
                    '(a character row) or a function handle.\n'])], 'p.ceq not a function');
end
