function cases = test_hardData()
% Right answers on hard data through both hosts: rows written in any units are the same
% constraints, a feasible set of one point is solved in one evaluation with exit flag 1, and
% a box narrower than StepTolerance fixes its variable (exit flag 1, as lb = ub does);
% constraints that no point meets are said to be so (the MEX in a message, talmir with exit
% flag -2, the violation and the least infeasible point measured), and a start where the
% equality cannot be evaluated does not stop the run.
  cases = {@rowsAndPolytopesThroughTheMex, @rowsAndPolytopesThroughTalmir, ...
           @equalitiesAndRestorationThroughTheMex, @equalitiesAndRestorationThroughTalmir, ...
           @failureFacesThroughBothHosts, @manyConstraintsOneCallPerPointThroughBothHosts};
end

function [f, err] = failingBeyond(x, region, coupling)
  % |x - 2|^2 + coupling (x1 - xn)^2 / 2, failing (error flag, NaN) in the region.
  err = region(x);
  f = sum((x - 2) .^ 2) + 0.5 * coupling * (x(1) - x(end))^2;
  if err
    f = NaN;
  end
end

function manyConstraintsOneCallPerPointThroughBothHosts()
  % 2,000 nested discs x'x <= 1 + (J - 1) / 2000, the first one binding: the constraint function
  % is called once per point for all of them (p.constraintsAtOnce through the MEX, nonlcon
  % through talmir, which had asked the MEX for p.c once per constraint and point), never twice
  % at a point, and the answer is that of the unit disc. From a feasible start no point is
  % measured without f.
  global TALMIR_TEST_CONSTRAINT_CALLS TALMIR_TEST_CONSTRAINT_POINTS
  m = 2000;
  answer = [2; 1] / sqrt(5);
  TALMIR_TEST_CONSTRAINT_CALLS = 0;
  TALMIR_TEST_CONSTRAINT_POINTS = zeros(0, 2);
  p = struct('xstart', [0; 0], 'f', @quadratic, 'nNLConstraints', m, ...
             'c', @(g, J, x) countedCircles(J, x, m), 'constraintsAtOnce', true, ...
             'scalingFactor', []);
  [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-8, 0, p);
  assert(isequal(size(xo), [2 1]), 'MEX: no answer:\n%s', text(max(1, end - 2000):end));
  assert(norm(xo - answer) < 1e-5, 'MEX: xo = %s', mat2str(xo', 10));
  points = TALMIR_TEST_CONSTRAINT_POINTS;
  assert(TALMIR_TEST_CONSTRAINT_CALLS == rows(unique(points, 'rows')), ...
         'MEX: %d calls of p.c at %d points', TALMIR_TEST_CONSTRAINT_CALLS, ...
         rows(unique(points, 'rows')));
  assert(TALMIR_TEST_CONSTRAINT_CALLS <= rows(trace), 'MEX: %d calls of p.c, %d of p.f', ...
         TALMIR_TEST_CONSTRAINT_CALLS, rows(trace));
  % A p.c that returns one value where m are asked fails the point, and the start is refused.
  p.c = @(g, J, x) 1 - x' * x;
  text = runTalmir(1, 0.5, 1e-8, 0, p);
  assertContains(text, 'instead of 2000 real values', 'one value for 2000 constraints');

  TALMIR_TEST_CONSTRAINT_CALLS = 0;
  TALMIR_TEST_CONSTRAINT_POINTS = zeros(0, 2);
  nonlcon = @(x) deal(-countedCircles((1:m)', x, m), []);
  opts = struct('Display', 'off');
  [x, fval, exitflag, output] = talmir(@quadratic, [0; 0], [], [], [], [], [], [], nonlcon, opts);
  assert(exitflag == 1 && norm(x - answer) < 1e-5, 'talmir: exit flag %d, x = %s', exitflag, ...
         mat2str(x', 10));
  points = TALMIR_TEST_CONSTRAINT_POINTS;
  assert(TALMIR_TEST_CONSTRAINT_CALLS == output.nonlconCount && ...
         TALMIR_TEST_CONSTRAINT_CALLS == rows(unique(points, 'rows')), ...
         'talmir: %d calls of nonlcon at %d points, nonlconCount %d', ...
         TALMIR_TEST_CONSTRAINT_CALLS, rows(unique(points, 'rows')), output.nonlconCount);
  assert(output.nonlconCount <= output.funcCount + 1, 'talmir: %d calls of nonlcon, %d of fun', ...
         output.nonlconCount, output.funcCount);
end

function failureFacesThroughBothHosts()
  % fun fails beyond a face, and the answer lies on it. From the first phase ('n+1', the
  % default without constraints, and '2n+1'): the answer, the run ended at rhoend (the MEX says
  % nothing of a face not followed, talmir gives exit flag 1); measured at most 1.4e-5 off on
  % the half-plane, 3.3e-6 on the disc, 1e-6 on the island and 7.7e-5 on the half-spaces
  % (the first three had ended 0.07, 0.26 and 0.003 off with exit flag 1 through talmir). With
  % the full design: either the answer or an end that says it is not one (the MEX in a
  % message that the steps could not follow the face; talmir with exit flag -4 and that
  % message, or an earlier end where the evaluations keep failing). Every face measured ends
  % so, its evaluations leaving the face's tilt open: the half-space of 3 variables had ended
  % 0.041 off through talmir with exit flag 1, that of 5 variables 0.55 off through the MEX
  % with nothing said.
  island = [0.3; 0.1] + 0.01 * [1.7; 1.9] / norm([1.7; 1.9]);
  % name, region where fun fails, start, answer, distance allowed at exit flag 1, weight of
  % (x1 - xn)^2 / 2 in fun (it leaves a half-space's answer where it is, the gradient there
  % off the face's normal)
  faces = {
    'the half-plane x1 + x2 <= 1.5', @(x) x(1) + x(2) > 1.5, [0; 0], [0.75; 0.75], 3e-4, 0
    'the unit disc', @(x) x' * x > 1, [0; 0], [1; 1] / sqrt(2), 2e-3, 0
    'an island of radius 0.01', @(x) norm(x - [0.3; 0.1]) > 0.01, [0.3; 0.1], island, 1e-4, 0
    'the half-space sum(x) <= 1 in 3 variables', @(x) sum(x) > 1, zeros(3, 1), ...
    ones(3, 1) / 3, 2e-4, 1
    'the half-space sum(x) <= 1 in 5 variables', @(x) sum(x) > 1, zeros(5, 1), ...
    ones(5, 1) / 5, 2e-4, 1
  };
  % '' leaves the design to the kind of problem: 'n+1'.
  for design = {'full', 'n+1', '2n+1', ''}
    for k = 1:rows(faces)
      [what, region, x0, answer, allowed, coupling] = faces{k, :};
      what = sprintf('%s from %s', what, design{1});
      fun = @(x) failingBeyond(x, region, coupling);
      p = struct('xstart', x0, 'f', fun, 'scalingFactor', []);
      opts = struct('Display', 'off');
      if ~isempty(design{1})
        p.initialPoints = design{1};
        opts.InitialPoints = design{1};
      end
      firstPhase = ~strcmp(design{1}, 'full');
      [text, xo] = runTalmir(2, 0.5, 1e-6, 0, p);
      saidNotFollowed = ~isempty(strfind(text, 'the steps could not follow'));
      assert(~(firstPhase && saidNotFollowed), '%s (MEX): said not followed', what);
      if ~saidNotFollowed
        assert(norm(xo - answer) < allowed, '%s (MEX): xo = %s, %g off, said converged', what, ...
               mat2str(xo', 6), norm(xo - answer));
      end
      [x, fval, exitflag, output] = talmir(fun, x0, [], [], [], [], [], [], [], opts);
      assert(~region(x), '%s (talmir): x = %s where fun fails', what, mat2str(x', 6));
      if firstPhase || exitflag == 1
        assert(exitflag == 1, '%s (talmir): exit flag %d: %s', what, exitflag, output.message);
        assert(norm(x - answer) < allowed, '%s (talmir): x = %s, %g off with exit flag 1', what, ...
               mat2str(x', 6), norm(x - answer));
      else
        % Or, rescaled, an earlier end where the evaluations keep failing (the half-space of 5
        % variables stops so at rho = 0.01).
        said = ~isempty(strfind(output.message, 'the steps could not follow')) || ...
               ~isempty(strfind(output.message, 'the evaluations of fun keep failing'));
        assert(exitflag == -4 && said, '%s (talmir): exit flag %d: %s', what, exitflag, ...
               output.message);
      end
    end
  end
end

function h = circleNaNAtStart(x)
  % The circle x'x = 1, not computable at the start (0.1, 0).
  if isequal(x, [0.1; 0])
    h = NaN;
  else
    h = x' * x - 1;
  end
end

function equalitiesAndRestorationThroughTheMex()
  kAnswer = 1e-5;
  kStationarity = 1e-4;
  answer = [2; 1] / sqrt(5);  % of quadratic on the circle; grad f = lambda grad h there
  % name, start, nNLConstraints, c, ceq, bu, answer (empty: none exists), most calls of p.f
  % before the verdict. Known shortfall, pinned at what holds: the verdict comes once rho
  % reaches rhoend (measured 512, 13 and 49; for h = x''x + 1 the run goes back and forth
  % between two points 5.8 apart), where a few (n + 1)(n + 2)/2 = 6 would do.
  table = {
    'h = x''x + 1', [0.5; 0.5], 0, [], @(g, j, x) sum(x .^ 2) + 1, [], [], 520
    'x1 = 2 with x1 <= 1', [0.5; 0.5], 0, [], @(g, j, x) x(1) - 2, [1; Inf], [], 15
    'the circle and x1 >= 2', [0.5; 0.5], 1, @(g, j, x) x(1) - 2, @(g, j, x) sum(x .^ 2) - 1, [], ...
        [], 55
    'the circle', [0.1; 0], 0, [], @(g, j, x) sum(x .^ 2) - 1, [], answer, Inf
  };
  for k = 1:rows(table)
    [what, x0, mc, c, ceq, bu, xStar, most] = table{k, :};
    p = struct('xstart', x0, 'f', @quadratic, 'nNLEqualities', 1, 'ceq', ceq, ...
               'scalingFactor', []);
    if mc > 0
      p.nNLConstraints = mc;
      p.c = c;
    end
    if ~isempty(bu)
      p.bl = [-Inf; -Inf];
      p.bu = bu;
    end
    [text, xo, vo, lambdao, trace] = runTalmir(4, 0.5, 1e-8, 0, p);
    assert(isequal(size(xo), [2 1]), '%s: no answer:\n%s', what, text(max(1, end - 2000):end));
    said = ~isempty(strfind(text, 'No feasible point was found'));
    if isempty(xStar)
      assert(said, '%s: the MEX does not say that no point is feasible:\n%s', what, ...
             text(max(1, end - 1000):end));
      assert(rows(trace) <= most, '%s: %d calls of p.f before the verdict', what, rows(trace));
    else
      assert(~said, '%s: said infeasible', what);
      assert(max(abs(xo - xStar)) < kAnswer, '%s: xo = %s', what, mat2str(xo', 10));
      gradF = 2 * (xo - [2; 1]);
      assert(norm(gradF - lambdao(end) * 2 * xo) < kStationarity, '%s: lambdao = %s', what, ...
             mat2str(lambdao', 6));
    end
  end
  % An equality that cannot be measured at the start (NaN there only) is refused before p.f is
  % called, as an inequality is: the call says why it cannot begin (it had given up after a few
  % evaluations at the start without a word).
  p = struct('xstart', [0.1; 0], 'f', @quadratic, 'nNLEqualities', 1, ...
             'ceq', @(g, j, x) circleNaNAtStart(x), 'scalingFactor', []);
  [text, xo] = runTalmir(2, 0.5, 1e-8, 0, p);
  assert(isempty(xo), 'h NaN at the start: an answer');
  assertContains(text, 'Evaluation of the non-linear equality 1 at the starting point has failed', ...
                 'h NaN at the start');
end

function equalitiesAndRestorationThroughTalmir()
  kAnswer = 1e-5;
  % The least infeasible point measured: the restoration minimises a weighted sum of the
  % violations, whose minimiser is near, not at, the least largest violation (0.5125 for 0.5).
  kViolation = 0.05;
  % Two or three inner runs of the restoration, about 50 points each, before the verdict (30 runs
  % had made 1,411 and 1,182 calls); short of a few (n+1)(n+2)/2 = 6 (measured 111 and 203).
  kNonlconCalls = 250;
  opts = struct('Display', 'off');
  % name, start, nonlcon (fmincon's: c <= 0, ceq = 0), ub, answer (empty: none), least
  % violation (of any point, without an answer), the least infeasible point (empty: any), most
  % calls of fun before the verdict of the equalities (known shortfall, pinned at what holds:
  % measured 297 and 32, where a few (n + 1)(n + 2)/2 = 6 would do; for ceq = x'x + 1 the
  % violation 1.36 at the point returned, against 1 at the origin)
  table = {
    'c = 1 + x1^2 <= 0', [0.5; 0.5], @(x) deal(1 + x(1)^2, []), [], [], 1, 0, 0
    'x1 <= 1 and x1 >= 2', [0.5; 0.5], @(x) deal([x(1) - 1; 2 - x(1)], []), [], [], 0.5, 1.5, 0
    'ceq = x''x + 1', [0.5; 0.5], @(x) deal([], sum(x .^ 2) + 1), [], [], 1, [], 300
    'ceq = x1 - 2 with x1 <= 1', [0.5; 0.5], @(x) deal([], x(1) - 2), [1; Inf], [], 1, [], 40
    'c = [h; -h], h = x1 + x2 - 1, from an infeasible start', [0; 0], ...
        @(x) deal([x(1) + x(2) - 1; 1 - x(1) - x(2)], []), [], [1; 0], 0, [], Inf
  };
  for k = 1:rows(table)
    [what, x0, nonlcon, ub, xStar, least, leastX1, most] = table{k, :};
    lb = [];
    if ~isempty(ub)
      lb = [-Inf; -Inf];
    end
    [x, fval, exitflag, output] = talmir(@quadratic, x0, [], [], [], [], lb, ub, nonlcon, opts);
    if isempty(xStar)
      assert(exitflag == -2, '%s: exit flag %d: %s', what, exitflag, output.message);
      assert(~isempty(strfind(output.message, 'No feasible point was found (constraint violation')), ...
             '%s: %s', what, output.message);
      assert(output.constrviolation >= least - 1e-12, '%s: violation %g', what, ...
             output.constrviolation);
      assert(output.funcCount <= most, '%s: %d calls of fun before the verdict', what, ...
             output.funcCount);
      if ~isempty(leastX1)
        % A start that cannot be made feasible: the least infeasible point the restoration
        % measured, few calls of nonlcon, none of fun.
        assert(abs(output.constrviolation - least) < kViolation, '%s: violation %g at %s', ...
               what, output.constrviolation, mat2str(x'));
        assert(abs(x(1) - leastX1) < kViolation, '%s: x = %s', what, mat2str(x'));
        assert(output.nonlconCount <= kNonlconCalls && output.funcCount == 0, ...
               '%s: %d calls of nonlcon, %d of fun', what, output.nonlconCount, output.funcCount);
      end
    else
      assert(exitflag == 1, '%s: exit flag %d: %s', what, exitflag, output.message);
      assert(max(abs(x - xStar)) < kAnswer, '%s: x = %s', what, mat2str(x', 10));
    end
  end
end

function f = quadratic(x)
  f = (x(1) - 2)^2 + (x(2) - 1)^2;
end

function [rowsOfPolygon, answer] = polygonOfRows(m)
  % The polygon cos(a_k) x1 + sin(a_k) x2 <= 1, a_k = 2 pi k / m, around the unit disc (its rows
  % as A x <= b with b = 1), and its point nearest to (2, 1): the nearest point of the nearest
  % of its edges (vertex v_k between the rows k - 1 and k, at angle a_k - pi / m).
  angles = 2 * pi * (0:m - 1)' / m;
  rowsOfPolygon = [cos(angles), sin(angles)];
  r = 1 / cos(pi / m);
  vertices = r * [cos(angles - pi / m), sin(angles - pi / m)];
  p = [2, 1];
  best = Inf;
  for k = 1:m
    u = vertices(k, :);
    v = vertices(mod(k, m) + 1, :);
    d = v - u;
    t = min(max((p - u) * d' / (d * d'), 0), 1);
    q = u + t * d;
    if norm(p - q) < best
      best = norm(p - q);
      answer = q';
    end
  end
end

function rowsAndPolytopesThroughTheMex()
  kAnswer = 1e-6;      % rhoend 1e-8 on a quadratic
  % A polygon of 2,000 rows around the unit disc: the answer is its vertex nearest to (2, 1)
  % (it had stalled 1.9e-3 from it).
  [polygon, polygonAnswer] = polygonOfRows(2000);
  kMultiplier = 1e-4;  % from the model's gradient at the answer
  % name, a, b, bl, bu, start, answer, the row checked (0: none), its multiplier, most calls
  table = {
    'x1 + x2 <= 2 times 1e-8', -1e-8 * [1 1], -2e-8, [], [], [0; 0], [1.5; 0.5], 1, 1e8, 60
    'x1 + x2 <= 2 times 1e12', -1e12 * [1 1], -2e12, [], [], [0; 0], [1.5; 0.5], 1, 1e-12, 60
    'inactive x1 >= -10 times 1e12', [-1 -1; 1e12 0], [-2; -1e13], [], [], [0; 0], ...
        [1.5; 0.5], 1, 1, 60
    'one point: [1, 5]^2 and x1 + x2 <= 2', [-1 -1], -2, [1; 1], [5; 5], [3; 3], [1; 1], 0, 0, 1
    'one point: rows alone', [-1 -1; 1 0; 0 1], [-2; 1; 1], [], [], [3; 3], [1; 1], 0, 0, 1
    'a polygon of 2,000 rows from outside', -polygon, -ones(2000, 1), [], [], [3; -4], ...
        polygonAnswer, 0, 0, 120
    'a polygon of 2,000 rows from its centre', -polygon, -ones(2000, 1), [], [], [0; 0], ...
        polygonAnswer, 0, 0, 120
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
  % An equality written as two rows: no model can be sampled inside them, and the MEX says
  % why (talmir solves the pair as an equality).
  p = struct('xstart', [0; 0], 'f', @quadratic, 'a', [1 1; -1 -1], 'b', [1; -1], ...
             'scalingFactor', []);
  text = runTalmir(1, 0.5, 1e-8, 0, p);
  assertContains(text, 'The bounds and linear constraints leave no interior', 'pair of rows');
end

function rowsAndPolytopesThroughTalmir()
  kAnswer = 1e-5;  % StepTolerance 1e-6
  [polygon, polygonAnswer] = polygonOfRows(2000);
  opts = struct('Display', 'off');
  % name, A, b (A x <= b), lb, ub, start, answer, most calls of fun
  table = {
    'x1 + x2 <= 2 times 1e-6', 1e-6 * [1 1], 2e-6, [], [], [0; 0], [1.5; 0.5], 80
    'x1 + x2 <= 2 times 1e-8', 1e-8 * [1 1], 2e-8, [], [], [0; 0], [1.5; 0.5], 80
    'x1 + x2 <= 2 times 1e12', 1e12 * [1 1], 2e12, [], [], [0; 0], [1.5; 0.5], 80
    'x1 + x2 <= 2 from the far start (1e6, -3e6)', [1 1], 2, [], [], [1e6; -3e6], [1.5; 0.5], 200
    'the apex of the wedge x2 >= 10 |x1|', [10 -1; -10 -1], [0; 0], [], [], [0; 0], ...
        [12; 120] / 101, 80
    'one point: [1, 5]^2 and x1 + x2 <= 2', [1 1], 2, [1; 1], [5; 5], [3; 3], [1; 1], 1
    'one point: rows alone', [1 1; -1 0; 0 -1], [2; -1; -1], [], [], [3; 3], [1; 1], 1
    'x1 + x2 = 1 as two rows', [1 1; -1 -1], [1; -1], [], [], [0; 0], [1; 0], 20
    'x1 + x2 = 1 as two rows times 1 and 1e-6, and x1 <= 0.3', [1 1; -1e-6 -1e-6; 1 0], ...
        [1; -1e-6; 0.3], [], [], [0; 0], [0.3; 0.7], 20
    'a box of width 1e-12 along x1', [], [], [0.3; -5], [0.3 + 1e-12; 5], [0; 0], [0.3; 1], 40
    'a box of width 1e-12 along both', [], [], [0.3; 0.2], [0.3; 0.2] + 1e-12, [0; 0], ...
        [0.3; 0.2], 1
    'a polygon of 2,000 rows from outside', polygon, ones(2000, 1), [], [], [3; -4], ...
        polygonAnswer, 120
    'a polygon of 2,000 rows from its centre', polygon, ones(2000, 1), [], [], [0; 0], ...
        polygonAnswer, 120
  };
  for k = 1:rows(table)
    [what, A, b, lb, ub, x0, answer, most] = table{k, :};
    [x, fval, exitflag, output] = talmir(@quadratic, x0, A, b, [], [], lb, ub, [], opts);
    assert(exitflag == 1, '%s: exit flag %d: %s', what, exitflag, output.message);
    assert(max(abs(x - answer)) < kAnswer, '%s: x = %s', what, mat2str(x', 10));
    assert(output.funcCount <= most, '%s: %d calls of fun', what, output.funcCount);
  end
end
