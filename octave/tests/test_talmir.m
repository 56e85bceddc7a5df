function cases = test_talmir()
% The front talmir: fmincon's conventions, the elimination of equalities, the options, the
% exit flags, the display modes and the errors.
% The cases marked CONSTRAINED need the constrained solver (bounds, A*x <= b, nonlcon
% active at the solution).
  cases = {@unconstrainedRunReturnsInTheShapeOfX0, @equalitiesAreEliminatedExactly, ...
           @evaluationBudgetIsExact, @exitFlagsOfBudgetsAndOutputFunction, ...
           @exitFlagsOfFailures, @displayModes, @errorIdentifiers, ...
           @inequalityConventionsOfFmincon, @nonlconIsCalledOncePerPoint, ...
           @multipliersOfTheDefaultFirstSetAreStationary};
end

function unconstrainedRunReturnsInTheShapeOfX0()
  kTol = 1e-5;  % rho ends at 1e-6 on a quadratic
  center = [1 -2; 3 0.5];
  global TALMIR_TEST_CALLS TALMIR_TEST_POINTS
  TALMIR_TEST_CALLS = 0;
  TALMIR_TEST_POINTS = [];
  opts = struct('Display', 'off');
  [x, fval, exitflag, output, lambda] = talmir(@(x) countedQuadratic(x, center), zeros(2), ...
                                               [], [], [], [], [], [], [], opts);
  assert(isequal(size(x), [2 2]) && max(abs(x(:) - center(:))) < kTol, 'x = %s', mat2str(x));
  assert(exitflag == 1 && fval == sum((x(:) - center(:)).^2), 'fval');
  assert(output.funcCount == TALMIR_TEST_CALLS && rows(output.trace) == TALMIR_TEST_CALLS, ...
         'funcCount %d for %d calls', output.funcCount, TALMIR_TEST_CALLS);
  assert(output.rho == 1e-6 && output.iterations > 0 && output.constrviolation == 0, 'output');
  assert(isequal(lambda.lower, zeros(4, 1)) && isempty(lambda.eqlin) && ...
         isequal(size(lambda.ineqlin), [0 1]), 'lambda');
  % A function name works as a handle does.
  x2 = talmir('shiftedSphere', [0; 0], [], [], [], [], [], [], [], opts);
  assert(max(abs(x2 - [1; 2])) < kTol, 'fun given by name');
  % So does the text of an anonymous function (str2func reads it; no file of that name).
  x3 = talmir('@(x) sum((x - [1; 2]) .^ 2)', [0; 0], [], [], [], [], [], [], [], opts);
  assert(max(abs(x3 - [1; 2])) < kTol, 'fun given as the text of an anonymous function');
end

function equalitiesAreEliminatedExactly()
  % f = |x - center|^2 in 5 variables on the plane x1 + x2 + x3 = 1, x4 - x5 = 2. The
  % solution is the projection of center on the plane. Every point f sees satisfies the
  % equalities to rounding, and the initial model has (3+1)(3+2)/2 = 10 points, not
  % (5+1)(5+2)/2 = 21.
  kTol = 1e-5;
  kRounding = 1e-12;  % x = xp + Z y with orthonormal Z
  global TALMIR_TEST_CALLS TALMIR_TEST_POINTS TALMIR_TEST_REPORTS
  center = [3; 1; -2; 0; 4];
  Aeq = [1 1 1 0 0; 0 0 0 1 -1];
  beq = [1; 2];
  expected = center - Aeq' * ((Aeq * Aeq') \ (Aeq * center - beq));
  TALMIR_TEST_CALLS = 0;
  TALMIR_TEST_POINTS = [];
  TALMIR_TEST_REPORTS = {};
  opts = struct('Display', 'off', 'OutputFcn', @recordingOutput);
  [x, fval, exitflag, output] = talmir(@(x) countedQuadratic(x, center), zeros(5, 1), [], [], ...
                                       Aeq, beq, [], [], [], opts);
  assert(exitflag == 1 && max(abs(x - expected)) < kTol, 'x = %s', mat2str(x', 6));
  residuals = abs(Aeq * TALMIR_TEST_POINTS - beq);
  assert(max(residuals(:)) < kRounding, 'a point off the equalities by %g', max(residuals(:)));
  % The first set of the 3 free variables: n+1 = 4 points (matlabTalmir's default without
  % constraints).
  assert(TALMIR_TEST_REPORTS{1}.values.funccount == 4, 'initial set of %d points', ...
         TALMIR_TEST_REPORTS{1}.values.funccount);
  eliminated = TALMIR_TEST_CALLS;

  % The same objective free in 5 variables, for the count: its initial set alone costs
  % 5+1 = 6 evaluations, 2 more than the eliminated problem's. (The totals are
  % printed; they are not compared, since the free problem is another problem: its
  % minimiser is center itself.)
  TALMIR_TEST_CALLS = 0;
  talmir(@(x) countedQuadratic(x, center), zeros(5, 1), [], [], [], [], [], [], [], opts);
  full5 = TALMIR_TEST_CALLS;
  assert(TALMIR_TEST_REPORTS{end}.values.funccount == full5, 'done funccount');
  initIndex = find(cellfun(@(r) strcmp(r.state, 'init'), TALMIR_TEST_REPORTS), 1, 'last');
  assert(TALMIR_TEST_REPORTS{initIndex}.values.funccount == 6, 'free initial set of %d points', ...
         TALMIR_TEST_REPORTS{initIndex}.values.funccount);
  printf('    equality elimination: initial model 10 points instead of 21; %d evaluations in all with two equalities eliminated (5 -> 3 variables), %d for the objective free in 5 variables\n', ...
         eliminated, full5);

  % Dependent and inconsistent equalities, and equalities that fix x.
  f = @(x) sum(x.^2);
  assertError(@() talmir(f, zeros(3, 1), [], [], [1 1 0; 2 2 0], [1; 2], [], [], [], opts), ...
              'talmir:dependentEqualities');
  assertError(@() talmir(f, zeros(3, 1), [], [], [1 1 0; 2 2 0], [1; 3], [], [], [], opts), ...
              'talmir:inconsistentEqualities');
  [x, fval, exitflag, output] = talmir(f, zeros(2, 1), [], [], eye(2), [1; 2], [], [], [], opts);
  assert(isequal(x, [1; 2]) && fval == 5 && exitflag == 1 && output.funcCount == 1, ...
         'equalities that fix x');
  assertError(@() talmir(f, zeros(2, 1), [], [], [1 0], 3, [], [2; 2], [], opts), ...
              'talmir:infeasibleEqualities');
end

function evaluationBudgetIsExact()
  global TALMIR_TEST_CALLS TALMIR_TEST_POINTS
  for budget = [1 5 17]
    TALMIR_TEST_CALLS = 0;
    TALMIR_TEST_POINTS = [];
    opts = optimset('Display', 'off', 'MaxFunEvals', budget);
    [x, fval, exitflag, output] = talmir(@(x) countedQuadratic(x, [1; 2; 3]), zeros(3, 1), ...
                                         [], [], [], [], [], [], [], opts);
    assert(TALMIR_TEST_CALLS == budget && output.funcCount == budget, ...
           'budget %d: %d calls', budget, TALMIR_TEST_CALLS);
    assert(exitflag == 0, 'budget %d: exitflag %d', budget, exitflag);
    values = output.trace(:, 4);
    assert(fval == min(values), 'budget %d: fval is not the best value', budget);
  end
  % Both names of the option; the same budget twice is no conflict, two different ones are.
  TALMIR_TEST_CALLS = 0;
  TALMIR_TEST_POINTS = [];
  talmir(@(x) countedQuadratic(x, [1; 2]), [0; 0], [], [], [], [], [], [], [], ...
         struct('Display', 'off', 'MaxFunctionEvaluations', 8, 'MaxFunEvals', 8));
  assert(TALMIR_TEST_CALLS == 8, 'MaxFunctionEvaluations: %d calls', TALMIR_TEST_CALLS);
  assertError(@() talmir(@(x) sum(x.^2), [0; 0], [], [], [], [], [], [], [], ...
                         struct('MaxFunctionEvaluations', 8, 'MaxFunEvals', 9)), ...
              'talmir:conflictingOptions');
end

function exitFlagsOfBudgetsAndOutputFunction()
  f = @(x) sum((x(:) - [1; 2]).^2);
  opts = struct('Display', 'off', 'MaxIter', 4);
  [x, fval, exitflag, output] = talmir(f, [0; 0], [], [], [], [], [], [], [], opts);
  assert(exitflag == 0 && output.iterations == 4, 'MaxIter: exitflag %d, %d iterations', ...
         exitflag, output.iterations);

  global TALMIR_TEST_REPORTS
  TALMIR_TEST_REPORTS = {};
  stopAt3 = @(x, values, state) recordingOutput(x, values, state, 3);
  opts = struct('Display', 'off', 'OutputFcn', {{stopAt3, @(x, v, s) false}});
  [x, fval, exitflag, output] = talmir(f, [0 0], [], [], [], [], [], [], [], opts);
  assert(exitflag == -1 && output.iterations == 3, 'stop: exitflag %d', exitflag);
  last = TALMIR_TEST_REPORTS{end};
  assert(strcmp(last.state, 'done') && isequal(last.x, x) && isequal(size(last.x), [1 2]), ...
         'done is not at x in the shape of x0');
end

function exitFlagsOfFailures()
  opts = struct('Display', 'off');
  % An objective that fails at the start point leaves nothing to return: its own error
  % reaches the caller.
  try
    talmir('alwaysFails', [1; 1], [], [], [], [], [], [], [], opts);
    error('no error');
  catch err
    assert(strcmp(err.identifier, 'talmir:objectiveFailed'), 'start failure: %s', err.identifier);
    assertContains(err.message, 'alwaysFails: no value anywhere', 'start failure');
  end
  % -2: the constraints x1 <= 0 and x1 >= 1 have no feasible point.
  [x, fval, exitflag] = talmir(@(x) sum(x.^2), [2; 0], [1 0; -1 0], [0; -1], [], [], [], [], ...
                               [], opts);
  assert(exitflag == -2, '-2: exitflag %d', exitflag);
end

function displayModes()
  run = @(display) printedBy(struct('Display', display));
  assert(isempty(run('off')) && isempty(run('none')), 'Display off printed something');
  assert(isempty(run('notify')), 'Display notify printed something after convergence');
  text = run('final');
  assert(numel(strfind(text, sprintf('\n'))) == 1 && strncmp(text, 'talmir: f = ', 12), ...
         'final printed "%s"', text);
  assertContains(text, ': The sampling distance rho reached StepTolerance.', 'final');
  text = run('iter');
  assertContains(text, 'TALMIR for Matlab v1.11', 'iter');
  assertContains(text, 'rho=1.000000e-06;', 'iter');
  text = printedBy(struct('Display', 'notify', 'MaxIter', 2));
  assert(strncmp(text, 'talmir: f = ', 12) && numel(strfind(text, sprintf('\n'))) == 1, ...
         'notify printed "%s"', text);
  assertContains(text, ': The iteration budget (MaxIterations) is spent.', 'notify');
end

function errorIdentifiers()
  f = @(x) sum(x.^2);
  z = zeros(2, 1);
  cases = {{f}, 'talmir:notEnoughInputs'; ...
           {3, z}, 'talmir:badFunction'; ...
           {f, [1 NaN]}, 'talmir:badStartPoint'; ...
           {f, []}, 'talmir:badStartPoint'; ...
           {f, z, [1 2 3], 1}, 'talmir:badLinearConstraints'; ...
           {f, z, [1 2], [1 2]}, 'talmir:badLinearConstraints'; ...
           {f, z, [], [], [1 2 3], 1}, 'talmir:badLinearEqualities'; ...
           {f, z, [], [], [], [], [0 0 0], []}, 'talmir:badBounds'; ...
           {f, z, [], [], [], [], [1; 1], [0; 2]}, 'talmir:inconsistentBounds'; ...
           {f, z, [], [], [], [], [], [], 7}, 'talmir:badFunction'; ...
           {f, z, [], [], [], [], [], [], @(x) deal(x(1), NaN)}, 'talmir:nonlconFailed'; ...
           {f, z, [], [], [], [], [], [], @(x) error('no')}, 'talmir:nonlconFailed'; ...
           {f, z, [], [], [], [], [], [], [], struct('Colour', 1, 'Shape', 2)}, 'talmir:unknownOption'; ...
           {f, z, [], [], [], [], [], [], [], 'opts'}, 'talmir:badOptions'; ...
           {f, z, [], [], [], [], [], [], [], struct('Display', 'loud')}, 'talmir:badOption'; ...
           {f, z, [], [], [], [], [], [], [], struct('MaxIter', -1)}, 'talmir:badOption'; ...
           {f, z, [], [], [], [], [], [], [], struct('MaxFunEvals', 0)}, 'talmir:badOption'; ...
           {f, z, [], [], [], [], [], [], [], struct('TypicalX', [1 0])}, 'talmir:badOption'; ...
           {f, z, [], [], [], [], [], [], [], struct('InitialStep', 1)}, 'talmir:badOption'; ...
           {f, z, [], [], [], [], [], [], [], struct('TolX', 1, 'InitialStep', 0.1)}, 'talmir:badOption'};
  for i = 1:rows(cases)
    assertError(@() talmir(cases{i, 1}{:}), cases{i, 2}, sprintf('case %d', i));
  end
  % The unknown names are named; [] values (as optimset leaves them) are ignored.
  try
    talmir(f, z, [], [], [], [], [], [], [], struct('Colour', 1, 'Shape', 2, 'TolFun', []));
  catch err
    assertContains(err.message, 'Colour, Shape.', 'unknown option message');
  end
  % InitialStep above 0.5 is fine with given scaling.
  x = talmir(f, [1; 1], [], [], [], [], [], [], [], ...
             struct('Display', 'off', 'InitialStep', 1, 'TypicalX', [1 1]));
  assert(max(abs(x)) < 1e-5, 'InitialStep 1 with TypicalX');
end

function inequalityConventionsOfFmincon()
  % CONSTRAINED. f = |x - (2, 2)|^2: with A*x <= b for x1 + x2 <= 2 the answer is (1, 1);
  % read the other way (x1 + x2 >= 2) it would be (2, 2). With ub = (0.5, Inf) it is
  % (0.5, 1.5). With the disc c(x) = x'x - 1 <= 0 it is (1, 1)/sqrt(2); read as c >= 0 it
  % would again be (2, 2). The multipliers of fmincon are >= 0 and satisfy
  % grad f + A' ineqlin + ineqnonlin grad c - lower + upper = 0.
  kTol = 1e-4;
  f = @(x) sum((x - [2; 2]).^2);
  opts = struct('Display', 'off');
  [x, fval, exitflag, output, lambda] = talmir(f, [0; 0], [1 1], 2, [], [], [], [], [], opts);
  assert(exitflag == 1 && max(abs(x - [1; 1])) < kTol, 'A*x <= b: x = %s', mat2str(x', 6));
  assert(abs(lambda.ineqlin - 2) < 1e-2, 'ineqlin = %g, expected 2', lambda.ineqlin);

  [x, fval, exitflag, output, lambda] = talmir(f, [0; 0], [1 1], 2, [], [], [], [0.5; Inf], [], opts);
  assert(max(abs(x - [0.5; 1.5])) < kTol, 'ub: x = %s', mat2str(x', 6));
  assert(abs(lambda.upper(1) - 2) < 1e-2 && abs(lambda.ineqlin - 1) < 1e-2, 'lambda with ub');

  global TALMIR_TEST_CONSTRAINT_CALLS
  TALMIR_TEST_CONSTRAINT_CALLS = 0;
  [x, fval, exitflag, output, lambda] = talmir(f, [0; 0], [], [], [], [], [], [], ...
                                               @countedDisc, opts);
  % On the circle the value is flat to second order along it; the steps on the model of the
  % constraint still end close to the minimiser (measured 5.9e-5 at rhoend 1e-6).
  kAlongBoundary = 1e-3;
  assert(exitflag == 1 && abs(norm(x) - 1) < kTol, 'nonlcon: x = %s is not on the circle', ...
         mat2str(x', 6));
  assert(max(abs(x - [1; 1] / sqrt(2))) < kAlongBoundary && ...
         abs(fval - (sqrt(8) - 1)^2) < kTol, 'nonlcon: x = %s', mat2str(x', 6));
  % The multiplier of the non-linear constraint, from the models' gradients (measured 1.82843
  % against 2 sqrt(2) - 1 = 1.82843).
  kMultiplierRelative = 1e-3;
  assert(lambda.ineqnonlin > 0 && ...
         abs(lambda.ineqnonlin / (2 * sqrt(2) - 1) - 1) < kMultiplierRelative, ...
         'ineqnonlin = %g, expected %g', lambda.ineqnonlin, 2 * sqrt(2) - 1);
end

function nonlconIsCalledOncePerPoint()
  % CONSTRAINED. nonlcon is called once per point: the per-constraint questions of the core
  % about a point it has asked about before are answered from the first call.
  global TALMIR_TEST_CONSTRAINT_CALLS TALMIR_TEST_CONSTRAINT_POINTS
  TALMIR_TEST_CONSTRAINT_CALLS = 0;
  TALMIR_TEST_CONSTRAINT_POINTS = zeros(0, 2);
  f = @(x) sum((x - [2; 2]).^2);
  [x, fval, exitflag, output] = talmir(f, [0; 0], [], [], [], [], [], [], @countedDisc, ...
                                       struct('Display', 'off'));
  assert(TALMIR_TEST_CONSTRAINT_CALLS == output.nonlconCount, 'nonlconCount');
  distinct = rows(unique(TALMIR_TEST_CONSTRAINT_POINTS, 'rows'));
  assert(distinct == TALMIR_TEST_CONSTRAINT_CALLS, '%d calls of nonlcon at %d distinct points', ...
         TALMIR_TEST_CONSTRAINT_CALLS, distinct);
  assert(exitflag == 1 && output.funcCount > 10, 'the constrained run did not converge');
end

function multipliersOfTheDefaultFirstSetAreStationary()
  % CONSTRAINED. HS33 in fmincon's conventions: min (x1 - 1)(x1 - 2)(x1 - 3) + x3 subject to
  % x1^2 + x2^2 <= x3^2, x1^2 + x2^2 + x3^2 >= 4, x >= 0, x3 <= 5, from (0, 0, 3), on the set
  % the run takes by default on non-linear inequalities (n+1 points). At x* = (0, sqrt 2,
  % sqrt 2) both non-linear constraints are active with the multiplier 1 / (4 sqrt 2) and
  % x1 >= 0 with 11. The models of the last set gave (0.17712, 0.17644), 2e-3 off (a
  % stationarity residual of about 1e-3); measured now: 5e-10, each multiplier within 1e-9.
  kTol = 1e-4;
  kMultiplierRelative = 1e-4;
  f = @(x) (x(1) - 1) * (x(1) - 2) * (x(1) - 3) + x(3);
  gradf = @(x) [3 * x(1)^2 - 12 * x(1) + 11; 0; 1];
  nonlcon = @(x) deal([x(1)^2 + x(2)^2 - x(3)^2; 4 - x(1)^2 - x(2)^2 - x(3)^2], []);
  jacobian = @(x) [2 * x(1), 2 * x(2), -2 * x(3); -2 * x(1), -2 * x(2), -2 * x(3)];
  [x, fval, exitflag, output, lambda] = talmir(f, [0; 0; 3], [], [], [], [], [0; 0; 0], ...
                                               [Inf; Inf; 5], nonlcon, struct('Display', 'off'));
  assert(exitflag == 1 && max(abs(x - [0; sqrt(2); sqrt(2)])) < kTol, 'x = %s', mat2str(x', 6));
  residual = gradf(x) + jacobian(x)' * lambda.ineqnonlin - lambda.lower + lambda.upper;
  assert(max(abs(residual)) < 1e-3 * (1 + max(abs(gradf(x)))), ...
         'stationarity residual %.1e', max(abs(residual)));
  assert(all(abs(lambda.ineqnonlin * 4 * sqrt(2) - 1) < kMultiplierRelative), ...
         'ineqnonlin = %s, expected %g', mat2str(lambda.ineqnonlin', 6), 1 / (4 * sqrt(2)));
  assert(abs(lambda.lower(1) / 11 - 1) < kMultiplierRelative && all(lambda.lower(2:3) == 0) && ...
         all(lambda.upper == 0), 'lower = %s, upper = %s', mat2str(lambda.lower', 6), ...
         mat2str(lambda.upper', 6));
end

function text = printedBy(options)
  % What talmir prints on a small problem with these options.
  f = @(x) sum((x - [1; 2]).^2);
  text = evalc('talmir(f, [0; 0], [], [], [], [], [], [], [], options);');
end
