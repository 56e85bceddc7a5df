function cases = test_linearConstraints()
% Linear constraints are honoured by default: no call of the objective or of the constraint
% function breaks A x >= b beyond rounding, and the answer satisfies the bounds exactly and
% every constraint to rounding in the user's units, with and without rescaling, through
% matlabTalmir and through talmir; duplicated, redundant and hundreds of inactive rows change
% neither the answer nor its cost; p.honourLinear = 0 gives back sampling outside them.
  cases = {@frontAnswersHoldTheConstraintsInTheUserUnits, @rowsAtTheEdgeChangeNothing, ...
           @mexKeepsEveryCallInsideTheRows, @optionOffSamplesOutsideTheRows, ...
           @frontOptionAndTheJudgementOfTheAnswer};
end

% The residual of a row that still counts as held: rounding of the row's own arithmetic.
function v = rowViolation(A, b, x)
  % A x <= b (the front's convention), relative to |b| + |A| |x|.
  if isempty(A)
    v = 0;
    return;
  end
  v = max([0; (A * x(:) - b(:)) ./ (abs(b(:)) + abs(A) * abs(x(:)) + realmin)]);
end

function frontAnswersHoldTheConstraintsInTheUserUnits()
  % HS21, HS36, HS37 (linear), HS34 and HS66 (non-linear), each with automatic rescaling, with
  % TypicalX and (HS21) with the start on a bound: exit flag 1, f*, bounds exact, rows to
  % rounding, c(x) <= 0 to rounding.
  f21 = @(x) 0.01 * x(1)^2 + x(2)^2 - 100;
  f36 = @(x) -x(1) * x(2) * x(3);
  c34 = @(x) deal([exp(x(1)) - x(2); exp(x(2)) - x(3)], []);
  lb34 = [0; 0; 0];
  ub34 = [100; 100; 10];
  % label, f, x0, A, b, lb, ub, nonlcon, f*, TypicalX
  table = {
      'HS21', f21, [2; 5], [-10 1], -10, [2; -50], [50; 50], [], -99.96, [];
      'HS21 TypicalX', f21, [2; 5], [-10 1], -10, [2; -50], [50; 50], [], -99.96, [10; 10];
      'HS36', f36, [10; 10; 10], [1 2 2], 72, [0; 0; 0], [20; 11; 42], [], -3300, [];
      'HS36 TypicalX', f36, [10; 10; 10], [1 2 2], 72, [0; 0; 0], [20; 11; 42], [], -3300, ...
      [10; 10; 10];
      'HS37', f36, [10; 10; 10], [1 2 2; -1 -2 -2], [72; 0], zeros(3, 1), 42 * ones(3, 1), ...
      [], -3456, [];
      'HS37 TypicalX', f36, [10; 10; 10], [1 2 2; -1 -2 -2], [72; 0], zeros(3, 1), ...
      42 * ones(3, 1), [], -3456, [20; 20; 20];
      'HS34', @(x) -x(1), [0; 1.05; 2.9], [], [], lb34, ub34, c34, -log(log(10)), [];
      'HS66', @(x) 0.2 * x(3) - 0.8 * x(1), [0; 1.05; 2.9], [], [], lb34, ub34, c34, ...
      0.5181632741, [];
  };
  for k = 1:rows(table)
    [label, f, x0, A, b, lb, ub, nonlcon, fStar, typicalX] = table{k, :};
    options = struct('Display', 'off');
    if ~isempty(typicalX)
      options.TypicalX = typicalX;
    end
    [x, fval, exitflag, output] = talmir(f, x0, A, b, [], [], lb, ub, nonlcon, options);
    assert(exitflag == 1, '%s: exit flag %d (%s)', label, exitflag, output.message);
    assert(abs(fval - fStar) <= 1e-6 * max(1, abs(fStar)), '%s: f = %.10g, f* = %.10g', ...
           label, fval, fStar);
    assert(all(x >= lb & x <= ub), '%s: x leaves the bounds', label);
    assert(rowViolation(A, b, x) <= 1e-10, '%s: a row broken by %g', label, ...
           rowViolation(A, b, x));
    if ~isempty(nonlcon)
      [c, ~] = nonlcon(x);
      assert(max(c) <= 1e-8, '%s: c(x) = %g', label, max(c));
    end
    assert(output.constrviolation <= 1e-8, '%s: constrviolation %g', label, ...
           output.constrviolation);
  end
end

function rowsAtTheEdgeChangeNothing()
  % min (x1 - 2)^2 + (x2 - 2)^2 with x1 + x2 <= 2 once, 500 times, or beside 1000 inactive
  % rows: (1, 1) in about the same number of evaluations; 100 rows with slack 0.5 at the
  % unconstrained minimiser leave it where it is.
  f = @(x) (x(1) - 2)^2 + (x(2) - 2)^2;
  t = 2 * pi * (0:999)' / 1000;
  s = 2 * pi * (0:99)' / 100;
  % label, A, b, f, answer
  table = {
      'one row', [1 1], 2, f, [1; 1];
      '500 copies', repmat([1 1], 500, 1), 2 * ones(500, 1), f, [1; 1];
      '1000 inactive rows', [1 1; cos(t) sin(t)], [2; 3 + cos(t) + sin(t)], f, [1; 1];
      '100 rows with slack', [cos(s) sin(s)], 1.5 + cos(s) + sin(s), ...
      @(x) (x(1) - 1)^2 + (x(2) - 1)^2, [1; 1];
  };
  counts = zeros(rows(table), 1);
  for k = 1:rows(table)
    [label, A, b, fk, answer] = table{k, :};
    [x, ~, exitflag, output] = talmir(fk, [0; 0], A, b, [], [], [], [], [], ...
                                      struct('Display', 'off'));
    assert(exitflag == 1, '%s: exit flag %d (%s)', label, exitflag, output.message);
    assert(max(abs(x - answer)) <= 1e-5, '%s: x = (%g, %g)', label, x(1), x(2));
    assert(rowViolation(A, b, x) <= 1e-10, '%s: a row broken by %g', label, ...
           rowViolation(A, b, x));
    counts(k) = output.funcCount;
  end
  assert(counts(2) <= 1.2 * counts(1) + 5, '500 copies: %d evaluations, %d for one row', ...
         counts(2), counts(1));
  assert(counts(3) <= 1.2 * counts(1) + 5, '1000 inactive rows: %d evaluations, %d for one', ...
         counts(3), counts(1));
end

% p for matlabTalmir: min (x1 - 2)^2 + (x2 - 2)^2 on x1 + x2 <= 2 (p.a x >= p.b), with the
% disc x1^2 + x2^2 <= 9, both counted in TALMIR_ROWS (rowObjective.m, rowConstraint.m).
function p = rowProblem(start)
  p = struct('xstart', start, 'a', [-1 -1], 'b', -2, 'nNLConstraints', 1, ...
             'f', 'rowObjective', 'c', 'rowConstraint');
end

function mexKeepsEveryCallInsideTheRows()
  % From inside, from outside (projected onto the row) and with rescaling by 1e4.
  global TALMIR_ROWS
  starts = {[0; 0], [3; 0], [0; 2]};
  for k = 1:numel(starts)
    for scaled = [false, true]
      TALMIR_ROWS = struct('calls', 0, 'constraintCalls', 0, 'outside', 0);
      p = rowProblem(starts{k});
      p.display = 'off';
      if scaled
        p.scalingFactor = [1e4; 1e4];
        rhostart = 1e-5;
        rhoend = 1e-12;
      else
        p.scalingFactor = [];
        rhostart = 0.1;
        rhoend = 1e-8;
      end
      xo = matlabTalmir(rhostart, rhoend, 1000, p);
      label = sprintf('start (%g, %g), scaled %d', starts{k}(1), starts{k}(2), scaled);
      assert(TALMIR_ROWS.outside == 0, '%s: %d of %d calls outside the row', label, ...
             TALMIR_ROWS.outside, TALMIR_ROWS.calls + TALMIR_ROWS.constraintCalls);
      assert(max(abs(xo(:) - [1; 1])) <= 1e-5, '%s: x = (%g, %g)', label, xo(1), xo(2));
      assert(xo(1) + xo(2) <= 2 * (1 + 1e-10), '%s: the answer breaks the row', label);
    end
  end
end

function optionOffSamplesOutsideTheRows()
  global TALMIR_ROWS
  for honour = [1, 0]
    TALMIR_ROWS = struct('calls', 0, 'constraintCalls', 0, 'outside', 0);
    p = rowProblem([0; 0]);
    p.display = 'off';
    p.scalingFactor = [];
    p.honourLinear = honour;
    % The option frees the model-improvement points of the full design (the default of this
    % problem, with its non-linear constraint, is the first phase, whose points met no call
    % outside the row here).
    p.initialPoints = 'full';
    xo = matlabTalmir(0.5, 1e-8, 1000, p);
    if honour
      assert(TALMIR_ROWS.outside == 0, 'honoured: %d calls outside', TALMIR_ROWS.outside);
    else
      assert(TALMIR_ROWS.outside > 0, 'p.honourLinear = 0: no call outside the row');
    end
    assert(max(abs(xo(:) - [1; 1])) <= 1e-5, 'honourLinear %d: x = (%g, %g)', honour, ...
           xo(1), xo(2));
    assert(xo(1) + xo(2) <= 2 * (1 + 1e-10), 'honourLinear %d: the answer breaks the row', ...
           honour);
  end
  % A malformed switch is refused before any call: the field is named, the outputs are empty.
  TALMIR_ROWS = struct('calls', 0, 'constraintCalls', 0, 'outside', 0);
  p = rowProblem([0; 0]);
  p.honourLinear = 'yes';
  [text, xo] = runTalmir(1, 0.5, 1e-8, 1000, p);
  assert(isempty(xo), 'p.honourLinear = ''yes'' was accepted');
  assert(~isempty(strfind(text, 'honourLinear')), 'the message does not name the field: %s', text);
  assert(TALMIR_ROWS.calls == 0, 'p.f was called %d times', TALMIR_ROWS.calls);
end

function frontOptionAndTheJudgementOfTheAnswer()
  % HonourLinear in the front: on by default, off on request (then the calls leave the row);
  % the answer holds the row either way. An answer outside the tolerance of the answer is
  % judged infeasible (-2), one inside it converged (1).
  global TALMIR_ROWS
  for honour = [true, false]
    TALMIR_ROWS = struct('calls', 0, 'constraintCalls', 0, 'outside', 0);
    options = struct('Display', 'off', 'StepTolerance', 1e-8);
    if ~honour
      % The option frees the model-improvement points of the full design's old end, as in
      % the MEX case above (the default design of a row ends its run as the first phase
      % does, whose points may all stay inside the row).
      options.HonourLinear = false;
      options.InitialPoints = 'full';
    end
    [x, ~, exitflag] = talmir(@(x) rowObjective(x), [0; 0], [1 1], 2, [], [], [], [], [], ...
                              options);
    assert(exitflag == 1, 'HonourLinear %d: exit flag %d', honour, exitflag);
    assert(x(1) + x(2) <= 2 * (1 + 1e-10), 'HonourLinear %d: the answer breaks the row', honour);
    if honour
      assert(TALMIR_ROWS.outside == 0, 'honoured: %d calls outside', TALMIR_ROWS.outside);
    else
      assert(TALMIR_ROWS.outside > 0, 'HonourLinear false: no call outside the row');
    end
  end
  assertError(@() talmir(@(x) sum(x .^ 2), [0; 0], [], [], [], [], [], [], [], ...
                         struct('HonourLinear', 'yes')), 'talmir:badOption');
  % The first phase through the front keeps the row too.
  for design = {'n+1', '2n+1'}
    TALMIR_ROWS = struct('calls', 0, 'constraintCalls', 0, 'outside', 0);
    [x, ~, exitflag] = talmir(@(x) rowObjective(x), [0; 0], [1 1], 2, [], [], [], [], [], ...
                              struct('Display', 'off', 'InitialPoints', design{1}));
    assert(exitflag == 1 && max(abs(x - [1; 1])) <= 1e-5, '%s: x = (%g, %g), flag %d', ...
           design{1}, x(1), x(2), exitflag);
    assert(TALMIR_ROWS.outside == 0, '%s: %d calls outside', design{1}, TALMIR_ROWS.outside);
  end
  assertError(@() talmir(@(x) sum(x .^ 2), [0; 0], [], [], [], [], [], [], [], ...
                         struct('InitialPoints', 'some')), 'talmir:badOption');
  % x1 + x2 <= 2 and x1 + x2 >= 2 + 1e-5: no point satisfies both within the tolerance.
  [~, ~, exitflag, output] = talmir(@(x) sum(x .^ 2), [0; 0], [1 1; -1 -1], [2; -2 - 1e-5], ...
                                    [], [], [], [], [], struct('Display', 'off'));
  assert(exitflag == -2, 'an empty region: exit flag %d (%s)', exitflag, output.message);
end
