function cases = test_constraintCalls()
% What a non-linear constraint costs: matlabTalmir calls p.c once per constraint at each
% point where p.f is evaluated (and at the restoration's points before the first
% evaluation), never twice at one point; talmir calls nonlcon once per such point. A
% constraint that fails where x1 > 0.6 counts as violated there, and the answer is the
% best feasible point, (0.6, 0.8).
  cases = {@eachConstraintIsCalledOncePerEvaluatedPoint, @failingConstraintCountsAsViolated, ...
           @frontCallsNonlconOncePerPoint, @frontFailingNonlconCountsAsViolated};
end

function [xo, trace, calls] = solveDiscStrip(failure, xstart)
  global TALMIR_TEST_CONSTRAINT_POINTS TALMIR_TEST_STRIP_FAILURE
  TALMIR_TEST_CONSTRAINT_POINTS = zeros(0, 3);
  TALMIR_TEST_STRIP_FAILURE = failure;
  p = struct('xstart', xstart, 'f', @(x) (x(1) - 2)^2 + (x(2) - 2)^2, 'nNLConstraints', 2, ...
             'c', 'recordedDiscStrip', 'scalingFactor', [], 'display', 'off');
  [xo, vo, lambdao, trace] = matlabTalmir(0.5, 1e-6, 0, p);
  calls = TALMIR_TEST_CONSTRAINT_POINTS;
end

function checkCallsPerPoint(trace, calls, label)
  % Each (J, x) once; every call at a point of the trace or, while the start is made
  % feasible, before it.
  assert(rows(unique(calls, 'rows')) == rows(calls), '%s: a constraint called twice at one point', label);
  points = trace(:, 1:end - 2);
  inTrace = ismember(calls(:, 2:end), points, 'rows');
  firstInTrace = find(inTrace, 1);
  assert(all(inTrace(firstInTrace:end)), '%s: a constraint called where f was not evaluated', label);
  for J = 1:2
    assert(sum(calls(:, 1) == J) <= rows(trace) + firstInTrace - 1, ...
           '%s: %d calls of constraint %d for %d evaluations', label, sum(calls(:, 1) == J), J, rows(trace));
  end
end

function eachConstraintIsCalledOncePerEvaluatedPoint()
  % From a feasible start and from the infeasible (3, 3); the strip never fails here.
  starts = {[0; 0], [3; 3]};
  for k = 1:numel(starts)
    [xo, trace, calls] = solveDiscStrip('', starts{k});
    label = sprintf('start %s', mat2str(starts{k}'));
    checkCallsPerPoint(trace, calls, label);
    assert(max(abs(xo - [0.6; 0.8])) < 1e-2, '%s: xo = %s', label, mat2str(xo'));
  end
end

function failingConstraintCountsAsViolated()
  % The strip as a constraint that cannot be evaluated beyond it: the answer is (0.6, 0.8),
  % never a point where it failed (before the change, NaN gave (2, 2) with vo = 0).
  kTolerance = 1e-4;
  failures = {'nan', 'error', 'flag'};
  for k = 1:numel(failures)
    [xo, trace, calls] = solveDiscStrip(failures{k}, [0; 0]);
    checkCallsPerPoint(trace, calls, failures{k});
    assert(max(abs(xo - [0.6; 0.8])) < kTolerance, '%s: xo = %s, not (0.6, 0.8)', failures{k}, mat2str(xo'));
  end
end

function frontCallsNonlconOncePerPoint()
  % talmir: nonlcon once per point where fun is evaluated (and the restoration's points).
  global TALMIR_TEST_CONSTRAINT_CALLS TALMIR_TEST_CONSTRAINT_POINTS
  TALMIR_TEST_CONSTRAINT_CALLS = 0;
  TALMIR_TEST_CONSTRAINT_POINTS = zeros(0, 2);
  [x, fval, exitflag, output] = talmir(@(x) (x(1) - 2)^2 + (x(2) - 2)^2, [0; 0], [], [], [], [], ...
                                       [], [], @countedDisc, struct('Display', 'off'));
  assert(exitflag == 1, 'exitflag %d: %s', exitflag, output.message);
  assert(abs(norm(x) - 1) < 1e-4 && max(abs(x - sqrt(0.5))) < 1e-3, 'x = %s', mat2str(x'));
  points = TALMIR_TEST_CONSTRAINT_POINTS;
  assert(rows(unique(points, 'rows')) == rows(points), 'nonlcon called twice at one point');
  assert(TALMIR_TEST_CONSTRAINT_CALLS <= output.funcCount + 1, ...
         '%d calls of nonlcon for %d of fun', TALMIR_TEST_CONSTRAINT_CALLS, output.funcCount);
end

function frontFailingNonlconCountsAsViolated()
  % nonlcon that returns NaN or raises where x1 > 0.6: each counts as violated there, and
  % the answer is (0.6, 0.8) (before, "No feasible point was found (constraint violation
  % Inf)" although the feasible start had been evaluated). The exit flag is 1, or -4 when the
  % method stops at the edge of the failures with rho above StepTolerance: never a success
  % claimed by a run that did not converge. One that returns fewer values there is not the
  % function the run was set up for: an error that names both sizes.
  kTolerance = 1e-4;
  f = @(x) (x(1) - 2)^2 + (x(2) - 2)^2;
  assertError(@() talmir(f, [0; 0], [], [], [], [], [], [], @shortStrip, ...
                         struct('Display', 'off')), 'talmir:nonlconChangedSize', 'shortStrip');
  failing = {@nanStrip, @raisingStrip};
  for k = 1:numel(failing)
    [x, fval, exitflag, output] = talmir(f, [0; 0], [], [], [], [], [], [], failing{k}, ...
                                         struct('Display', 'off'));
    label = func2str(failing{k});
    assert(exitflag == 1 && output.rho <= 1e-6 || exitflag == -4 && output.rho > 1e-6, ...
           '%s: exitflag %d, rho %g: %s', label, exitflag, output.rho, output.message);
    assert(max(abs(x - [0.6; 0.8])) < kTolerance, '%s: x = %s', label, mat2str(x'));
    assert(output.nonlconCount <= output.funcCount + 1, '%s: %d calls of nonlcon for %d of fun', ...
           label, output.nonlconCount, output.funcCount);
  end
end

function [c, ceq] = nanStrip(x)
  c = [x(1)^2 + x(2)^2 - 1; x(1) - 0.6];
  if x(1) > 0.6
    c(2) = NaN;
  end
  ceq = [];
end

function [c, ceq] = raisingStrip(x)
  if x(1) > 0.6
    error('test:outside', 'the strip cannot be evaluated at x1 = %g', x(1));
  end
  c = [x(1)^2 + x(2)^2 - 1; x(1) - 0.6];
  ceq = [];
end

function [c, ceq] = shortStrip(x)
  c = x(1)^2 + x(2)^2 - 1;
  if x(1) <= 0.6
    c(2, 1) = x(1) - 0.6;
  end
  ceq = [];
end
