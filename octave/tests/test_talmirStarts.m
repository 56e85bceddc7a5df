function cases = test_talmirStarts()
% Where talmir first calls the user's functions: at x0 (or where the run moves a start that
% lies outside the bounds or A*x <= b), never at the origin nor anywhere outside the bounds.
  cases = {@engineeringDesignsStartFromX0AndAreSolved, @aStartOutsideTheRegionIsMovedFirst, ...
           @boundsStayHardWithEqualitiesAndHonourLinearOff};
end

function [x, fval, exitflag, output, calls] = recordedRun(fun, x0, A, b, Aeq, beq, lb, ub, nonlcon)
  % talmir with default options (Display off) on fun and nonlcon wrapped to record every call:
  % calls(i).name is 'fun' or 'nonlcon', calls(i).x the point (a column).
  global TALMIR_TEST_LOG
  TALMIR_TEST_LOG = struct('name', {}, 'x', {});
  [x, fval, exitflag, output] = talmir(@(x) logged('fun', fun, x), x0, A, b, Aeq, beq, lb, ub, ...
                                       @(x) loggedConstraint(nonlcon, x), struct('Display', 'off'));
  calls = TALMIR_TEST_LOG;
end

function f = logged(name, fun, x)
  global TALMIR_TEST_LOG
  TALMIR_TEST_LOG(end + 1) = struct('name', name, 'x', x(:));
  f = fun(x);
end

function [c, ceq] = loggedConstraint(nonlcon, x)
  global TALMIR_TEST_LOG
  TALMIR_TEST_LOG(end + 1) = struct('name', 'nonlcon', 'x', x(:));
  [c, ceq] = nonlcon(x);
end

function x = firstPointOf(calls, name)
  x = calls(find(strcmp({calls.name}, name), 1)).x;
end

function n = callsOutside(calls, lb, ub, tolerance)
  % Calls at points outside lb - tolerance (1 + |lb|) <= x <= ub + tolerance (1 + |ub|).
  if nargin < 4
    tolerance = 0;
  end
  points = [calls.x];
  n = sum(any(bsxfun(@lt, points, lb - tolerance * (1 + abs(lb))) | ...
              bsxfun(@gt, points, ub + tolerance * (1 + abs(ub))), 1));
end

function engineeringDesignsStartFromX0AndAreSolved()
  % Their constraints divide by the variables: nonlcon is not finite at the origin, where
  % talmir called it first (outside the bounds; refused with "nonlcon must return real finite
  % values c at x0; it returned [NaN; Inf; ...]"), and so is log(x1) in [2, 4]^2. Each starts
  % from x0 with default options and ends at the published best value.
  % Tolerance: the published values carry 7 digits; measured f / fBest - 1 at most 2.6e-6
  % (tension spring). fun's first point is x0 up to the rounding of the core's rescaling
  % (x0 / s * s, an ulp away for the welded beam).
  kValueTolerance = 1e-5;
  kRescalingRounding = 4 * eps;
  kFeasibilityTolerance = 1e-6;
  problems = engineeringDesignProblems();
  problems(end + 1) = struct('name', 'log(x1) <= log(3.5)', ...
      'fun', @(x) (x(1) - 4)^2 + (x(2) - 1)^2, 'nonlcon', @(x) deal(log(x(1)) - log(3.5), []), ...
      'x0', [3; 3], 'lb', [2; 2], 'ub', [4; 4], 'fBest', 1.25, 'xBest', [3.5; 2]);
  failures = {};
  for i = 1:numel(problems)
    q = problems(i);
    [x, fval, exitflag, output, calls] = recordedRun(q.fun, q.x0, [], [], [], [], q.lb, q.ub, ...
                                                     q.nonlcon);
    found = {};
    if ~isequal(firstPointOf(calls, 'nonlcon'), q.x0) || ...
       any(abs(firstPointOf(calls, 'fun') - q.x0) > kRescalingRounding * abs(q.x0))
      found{end + 1} = sprintf('first calls at %s (nonlcon) and %s (fun)', ...
                               mat2str(firstPointOf(calls, 'nonlcon')', 6), ...
                               mat2str(firstPointOf(calls, 'fun')', 6));
    end
    outside = callsOutside(calls, q.lb, q.ub);
    if outside > 0
      found{end + 1} = sprintf('%d calls outside the bounds', outside);
    end
    if exitflag ~= 1 || abs(fval / q.fBest - 1) > kValueTolerance || ...
       output.constrviolation > kFeasibilityTolerance
      found{end + 1} = sprintf('exitflag %d, f = %.10g (best %.10g), violation %.1e: %s', ...
                               exitflag, fval, q.fBest, output.constrviolation, output.message);
    end
    if ~isempty(found)
      failures{end + 1} = sprintf('%s: %s', q.name, strjoin(found, '; '));
    end
  end
  assert(isempty(failures), '%s', strjoin(failures, '\n'));
end

function aStartOutsideTheRegionIsMovedFirst()
  % A start outside the bounds is moved onto them before any call, one that breaks A*x <= b
  % onto the nearest point of the region, and with Aeq the point of the equalities nearest to
  % x0 (outside the bounds here) too: nonlcon is first called in the region, and no call of
  % either function is ever made outside the bounds (with Aeq, up to the rounding of
  % x = xp + Z y, which the rows of the bounds in y hold to 1e-12). log(x1) has no value at
  % x1 <= 0.
  kEliminationRounding = 1e-10;
  lb = [1; -2; 0];
  ub = [4; 2; 1];
  fun = @(x) sum((x - [2; -1; 0.5]) .^ 2);
  nonlcon = @(x) deal(log(x(1)) - log(3.5) + x(2)^2 - 4, []);
  kRowRounding = 1e-12;
  cases = {'a start outside the bounds', [0.5; 3; 0.2], [], [], [], [], [1; 2; 0.2]; ...
           'a start that breaks A*x <= b', [3; 1; 0.5], [1, 1, 1], 2, [], [], []; ...
           'equalities nearest to x0 outside the bounds', [3; 1; 0.5], [], [], [1, 0, -1], 3.9, []};
  for i = 1:rows(cases)
    [A, b, Aeq, beq] = cases{i, 3:6};
    [x, ~, exitflag, output, calls] = recordedRun(fun, cases{i, 2}, A, b, Aeq, beq, lb, ub, nonlcon);
    label = cases{i, 1};
    first = firstPointOf(calls, 'nonlcon');
    tolerance = kEliminationRounding * ~isempty(Aeq);
    outside = callsOutside(calls, lb, ub, tolerance);
    assert(outside == 0, '%s: %d calls outside the bounds', label, outside);
    assert(isempty(A) || all(A * first <= b + kRowRounding * (abs(b) + abs(A) * abs(first))), ...
           '%s: nonlcon first at %s', label, mat2str(first', 6));
    if ~isempty(cases{i, 7})
      assert(isequal(first, cases{i, 7}), '%s: nonlcon first at %s', label, mat2str(first', 17));
    end
    assert(exitflag == 1, '%s: exitflag %d (%s)', label, exitflag, output.message);
  end
end

function boundsStayHardWithEqualitiesAndHonourLinearOff()
  % With Aeq the bounds are rows of the problem in the eliminated coordinates: HonourLinear
  % false released them with the rows of A, and fun was called 0.059 outside a bound.
  global TALMIR_TEST_LOG
  kEliminationRounding = 1e-10;
  lb = [1; -2; 0];
  ub = [4; 2; 1];
  fun = @(x) sum((x - [2; -1; 0.5]) .^ 2);
  TALMIR_TEST_LOG = struct('name', {}, 'x', {});
  [~, ~, exitflag, output] = talmir(@(x) logged('fun', fun, x), [3; 1; 0.5], [], [], [1, 0, -1], ...
                                    3.9, lb, ub, [], struct('Display', 'off', 'HonourLinear', false));
  outside = callsOutside(TALMIR_TEST_LOG, lb, ub, kEliminationRounding);
  assert(outside == 0, '%d of %d calls outside the bounds', outside, numel(TALMIR_TEST_LOG));
  assert(exitflag == 1, 'exitflag %d (%s)', exitflag, output.message);
end
