function cases = test_hardData()
% Right answers on hard data through both hosts: rows written in any units are the same
% constraints, a feasible set of one point is solved in one evaluation with exit flag 1, and
% a box narrower than StepTolerance fixes its variable (exit flag 1, as lb = ub does).
  cases = {@rowsAndPolytopesThroughTheMex, @rowsAndPolytopesThroughTalmir};
end

function f = quadratic(x)
  f = (x(1) - 2)^2 + (x(2) - 1)^2;
end

function rowsAndPolytopesThroughTheMex()
  kAnswer = 1e-6;      % rhoend 1e-8 on a quadratic
  kMultiplier = 1e-4;  % from the model's gradient at the answer
  % name, a, b, bl, bu, start, answer, the row checked (0: none), its multiplier, most calls
  table = {
    'x1 + x2 <= 2 times 1e-8', -1e-8 * [1 1], -2e-8, [], [], [0; 0], [1.5; 0.5], 1, 1e8, 60
    'x1 + x2 <= 2 times 1e12', -1e12 * [1 1], -2e12, [], [], [0; 0], [1.5; 0.5], 1, 1e-12, 60
    'inactive x1 >= -10 times 1e12', [-1 -1; 1e12 0], [-2; -1e13], [], [], [0; 0], ...
        [1.5; 0.5], 1, 1, 60
    'one point: [1, 5]^2 and x1 + x2 <= 2', [-1 -1], -2, [1; 1], [5; 5], [3; 3], [1; 1], 0, 0, 1
    'one point: rows alone', [-1 -1; 1 0; 0 1], [-2; 1; 1], [], [], [3; 3], [1; 1], 0, 0, 1
  };
  for k = 1:rows(table)
    [what, a, b, bl, bu, x0, answer, row, multiplier, most] = table{k, :};
    p = struct('xstart', x0, 'f', @quadratic, 'a', a, 'b', b, 'scalingFactor', [], ...
               'display', 'off');
    if ~isempty(bl)
      p.bl = bl;
      p.bu = bu;
    end
    [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-8, 0, p);
    assert(isequal(size(xo), [2 1]), '%s: no answer:\n%s', what, text);
    assert(max(abs(xo - answer)) < kAnswer, '%s: xo = %s', what, mat2str(xo', 10));
    assert(rows(trace) <= most, '%s: %d calls of f', what, rows(trace));
    if row > 0
      lambda = lambdao(4 + row);
      assert(abs(lambda / multiplier - 1) < kMultiplier, '%s: lambdao = %s', what, ...
             mat2str(lambdao', 6));
    end
  end
end

function rowsAndPolytopesThroughTalmir()
  kAnswer = 1e-5;  % StepTolerance 1e-6
  opts = struct('Display', 'off');
  % name, A, b (A x <= b), lb, ub, start, answer, most calls of fun
  table = {
    'x1 + x2 <= 2 times 1e-6', 1e-6 * [1 1], 2e-6, [], [], [0; 0], [1.5; 0.5], 80
    'x1 + x2 <= 2 times 1e-8', 1e-8 * [1 1], 2e-8, [], [], [0; 0], [1.5; 0.5], 80
    'x1 + x2 <= 2 times 1e12', 1e12 * [1 1], 2e12, [], [], [0; 0], [1.5; 0.5], 80
    'one point: [1, 5]^2 and x1 + x2 <= 2', [1 1], 2, [1; 1], [5; 5], [3; 3], [1; 1], 1
    'one point: rows alone', [1 1; -1 0; 0 -1], [2; -1; -1], [], [], [3; 3], [1; 1], 1
    'a box of width 1e-12 along x1', [], [], [0.3; -5], [0.3 + 1e-12; 5], [0; 0], [0.3; 1], 40
    'a box of width 1e-12 along both', [], [], [0.3; 0.2], [0.3; 0.2] + 1e-12, [0; 0], ...
        [0.3; 0.2], 1
  };
  for k = 1:rows(table)
    [what, A, b, lb, ub, x0, answer, most] = table{k, :};
    [x, fval, exitflag, output] = talmir(@quadratic, x0, A, b, [], [], lb, ub, [], opts);
    assert(exitflag == 1, '%s: exit flag %d: %s', what, exitflag, output.message);
    assert(max(abs(x - answer)) < kAnswer, '%s: x = %s', what, mat2str(x', 10));
    assert(output.funcCount <= most, '%s: %d calls of fun', what, output.funcCount);
  end
end
