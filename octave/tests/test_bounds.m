function cases = test_bounds()
% Bounds are hard: matlabTalmir and talmir never call the objective or the constraint
% function outside [bl, bu], so a function without a value outside them (sqrt and log of
% bounded variables, an error raised there) is solved with no failed evaluation, from starts
% on a bound or outside the box, with and without rescaling; fixed variables (bl = bu, or a
% box narrower than rhoend) end at their value.
  cases = {@undefinedOutsideTheBoundsIsSolvedWithoutFailure, ...
           @constraintFunctionIsNeverCalledOutsideTheBounds, ...
           @fixedVariablesEndAtTheirValue, @frontSolvesUndefinedOutsideWithoutFailure, ...
           @frontFixesVariablesWithEqualBounds, @rhostartIsCappedAtHalfTheNarrowestWidth};
end

% f = (sqrt(x1) - 0.5)^2 + (log(x2) + 1)^2 + 0.1 x1 x2 on 0 <= x1 <= 4, 1e-9 <= x2 <= 4. Its
% minimiser solves sqrt(x1) = 0.5 / (1 + 0.1 x2), log(x2) = -1 - 0.05 x1 x2 (the stationarity
% conditions rearranged); the fixed-point iteration below converges to rounding.
function [f, lb, ub, xStar] = logSqrtProblem()
  f = @(x) (sqrt(x(1)) - 0.5)^2 + (log(x(2)) + 1)^2 + 0.1 * x(1) * x(2);
  lb = [0; 1e-9];
  ub = [4; 4];
  xStar = [0.25; exp(-1)];
  for k = 1:100
    xStar = [(0.5 / (1 + 0.1 * xStar(2)))^2; exp(-1 - 0.05 * xStar(1) * xStar(2))];
  end
end

function assertNoFailure(trace, label)
  global TALMIR_BOX
  assert(TALMIR_BOX.calls > 0, '%s: no call', label);
  assert(TALMIR_BOX.outside == 0, '%s: %d of %d calls outside the bounds', label, ...
         TALMIR_BOX.outside, TALMIR_BOX.calls);
  if ~isempty(trace)
    assert(all(trace(:, end) == 0), '%s: %d failed evaluations in the trace', label, ...
           sum(trace(:, end) ~= 0));
  end
end

function undefinedOutsideTheBoundsIsSolvedWithoutFailure()
  kSolved = 1e-4;  % at rhoend 1e-7, in x
  [f, lb, ub, xStar] = logSqrtProblem();
  starts = {[0; 3], [4; 1e-9], [-2; 9], [1; 1]};
  scalings = {'none', 'automatic'};
  for s = 1:numel(starts)
    for r = 1:numel(scalings)
      resetBox(f, lb, ub);
      p = struct('xstart', starts{s}, 'f', 'boxedObjective', 'bl', lb, 'bu', ub);
      if strcmp(scalings{r}, 'none')
        p.scalingFactor = [];
      end
      label = sprintf('start %s, rescaling %s', mat2str(starts{s}'), scalings{r});
      [text, xo, vo, lambdao, trace] = runTalmir(4, 0.1, 1e-7, 2000, p);
      assert(isequal(size(xo), [2 1]), '%s: no solution:\n%s', label, text);
      assertNoFailure(trace, label);
      assert(max(abs(xo - xStar)) < kSolved, '%s: xo = %s, x* = %s', label, mat2str(xo', 8), ...
             mat2str(xStar', 8));
    end
  end
end

% Bowl towards (3, 3) inside the disc |x|^2 <= 4 with x2 <= 1: the answer is (sqrt(3), 1).
% The penalty step calls the constraint function at many points, none outside the box.
function constraintFunctionIsNeverCalledOutsideTheBounds()
  global TALMIR_BOX
  kSolved = 1e-3;
  lb = [-2.5; -2.5];
  ub = [2.5; 1];
  for start = {[0; 0], [-9; 9]}
    resetBox(@(x) (x(1) - 3)^2 + 2 * (x(2) - 3)^2, lb, ub, {@(x) 4 - x' * x});
    p = struct('xstart', start{1}, 'f', 'boxedObjective', 'bl', lb, 'bu', ub, ...
               'nNLConstraints', 1, 'c', 'boxedConstraint', 'scalingFactor', []);
    label = sprintf('start %s', mat2str(start{1}'));
    [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-8, 2000, p);
    assert(isequal(size(xo), [2 1]), '%s: no solution:\n%s', label, text);
    assertNoFailure(trace, label);
    assert(TALMIR_BOX.constraintOutside == 0, '%s: %d of %d constraint calls outside', label, ...
           TALMIR_BOX.constraintOutside, TALMIR_BOX.constraintCalls);
    assert(max(abs(xo - [sqrt(3); 1])) < kSolved, '%s: xo = %s', label, mat2str(xo', 8));
  end
end

% The cases of the issue: lb = ub for every variable, or a box of width 1e-12, with a start
% outside, with automatic rescaling; and one variable fixed among free ones.
function fixedVariablesEndAtTheirValue()
  kSolved = 1e-5;
  bowl = @(x) sum((x - [0.5; -0.25; 2]) .^ 2);
  cases = {'every variable fixed', [1; 2; 3], [1; 2; 3], [0; 0; 0]; ...
           'box of width 1e-12', [1; 2; 3], [1; 2; 3] + 1e-12, [5; 5; 5]; ...
           'one fixed among free ones', [-1; 2; -5], [1; 2; 5], [0; -7; 0]};
  for k = 1:size(cases, 1)
    [label, lb, ub, x0] = cases{k, :};
    for automatic = [false, true]
      resetBox(bowl, lb, ub);
      p = struct('xstart', x0, 'f', 'boxedObjective', 'bl', lb, 'bu', ub);
      if ~automatic
        p.scalingFactor = [];
      end
      tag = sprintf('%s (automatic rescaling %d)', label, automatic);
      [text, xo, vo, lambdao, trace] = runTalmir(4, 0.1, 1e-8, 2000, p);
      assert(isequal(size(xo), [3 1]), '%s: no solution:\n%s', tag, text);
      assertNoFailure(trace, tag);
      assert(all(xo >= lb & xo <= ub), '%s: xo = %s outside the box', tag, mat2str(xo', 17));
      fixed = (ub - lb) < 1e-8;
      assert(all(xo(lb == ub) == lb(lb == ub)), '%s: xo = %s', tag, mat2str(xo', 17));
      expected = min(max([0.5; -0.25; 2], lb), ub);
      if any(~fixed)
        assert(max(abs(xo(~fixed) - expected(~fixed))) < kSolved, '%s: xo = %s', tag, ...
               mat2str(xo', 8));
      end
      assert(abs(vo - bowl(xo)) <= 1e-12 * (1 + abs(vo)), '%s: vo is not f(xo)', tag);
    end
  end
end

function frontSolvesUndefinedOutsideWithoutFailure()
  kSolved = 1e-4;
  [f, lb, ub, xStar] = logSqrtProblem();
  for x0 = {[0; 3], [-2; 9]}
    for typical = {[], [1; 1]}
      resetBox(f, lb, ub);
      options = struct('Display', 'off');
      if ~isempty(typical{1})
        options.TypicalX = typical{1};
      end
      label = sprintf('start %s, TypicalX %s', mat2str(x0{1}'), mat2str(typical{1}'));
      [x, fval, exitflag, output] = talmir(@boxedObjective, x0{1}, [], [], [], [], lb, ub, [], ...
                                           options);
      assertNoFailure([], label);
      assert(exitflag > 0, '%s: exit flag %d (%s)', label, exitflag, output.message);
      assert(max(abs(x - xStar)) < kSolved, '%s: x = %s, x* = %s', label, mat2str(x', 8), ...
             mat2str(xStar', 8));
    end
  end
end

function frontFixesVariablesWithEqualBounds()
  bowl = @(x) sum((x - [0.5; -0.25; 2]) .^ 2);
  cases = {'every variable fixed, start outside', [1; 2; 3], [1; 2; 3], [0; 0; 0], []; ...
           'one fixed, with an equality', [-1; 2; -5], [1; 2; 5], [0; 2; 0], [1, 0, 1]};
  for k = 1:size(cases, 1)
    [label, lb, ub, x0, Aeq] = cases{k, :};
    beq = [];
    if ~isempty(Aeq)
      beq = 1;
    end
    resetBox(bowl, lb, ub);
    [x, fval, exitflag, output] = talmir(@boxedObjective, x0, [], [], Aeq, beq, lb, ub, [], ...
                                         struct('Display', 'off'));
    assertNoFailure([], label);
    assert(exitflag > 0, '%s: exit flag %d (%s)', label, exitflag, output.message);
    assert(all(x(lb == ub) == lb(lb == ub)), '%s: x = %s', label, mat2str(x', 17));
  end
end

function rhostartIsCappedAtHalfTheNarrowestWidth()
  resetBox(@(x) sum((x - [0.3; 0.7]) .^ 2), [0; 0], [0.01; 5]);
  p = struct('xstart', [0.005; 1], 'f', 'boxedObjective', 'bl', [0; 0], 'bu', [0.01; 5], ...
             'scalingFactor', []);
  [text, xo] = runTalmir(1, 1, 1e-8, 2000, p);
  assertNoFailure([], 'capped rhostart');
  assertContains(text, 'is more than half the narrowest width of the box', 'capped rhostart');
  assert(max(abs(xo - [0.01; 0.7])) < 1e-5, 'xo = %s', mat2str(xo', 8));
end
