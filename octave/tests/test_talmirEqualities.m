function cases = test_talmirEqualities()
% Non-linear equalities through talmir: ceq from nonlcon (one call per point for c and ceq
% together), solved from starts off them; lambda.eqnonlin in fmincon's signs
% (grad f + sum eqnonlin_j grad ceq_j + ... = 0) and lambda.eqlin, one NaN per row of Aeq.
  cases = {@circleIsSolved, @equalityTableIsSolved, @equalityWithInequality, ...
           @nonlinearWithLinearEqualities, @ceqOfAnotherLengthIsAnError};
end

function [x, fval, exitflag, output, lambda] = solveFront(varargin)
  args = [varargin, cell(1, 9 - numel(varargin))];
  [x, fval, exitflag, output, lambda] = talmir(args{1:9}, struct('Display', 'off'));
end

function circleIsSolved()
  % Written as c = [h; -h] <= 0 the front found no feasible point; as ceq, x = (1, 1) /
  % sqrt(2), f = 3.343, eqnonlin = 2 sqrt(2) - 1 (grad f + eqnonlin grad ceq = 0).
  f = @(x) (x(1) - 2)^2 + (x(2) - 2)^2;
  [x, fval, exitflag, output, lambda] = solveFront(f, [0; 0], [], [], [], [], [], [], ...
                                                   @(x) deal([], x' * x - 1));
  assert(exitflag == 1, 'exitflag %d: %s', exitflag, output.message);
  assert(max(abs(x - sqrt(0.5))) < 1e-5, 'x = %s', mat2str(x', 10));
  assert(abs(fval - 2 * (2 - sqrt(0.5))^2) < 1e-8, 'fval = %.12g', fval);
  assert(abs(x' * x - 1) <= 1e-6 && output.constrviolation <= 1e-6, 'violation %g', output.constrviolation);
  assert(abs(lambda.eqnonlin - (2 * sqrt(2) - 1)) < 1e-3, 'eqnonlin = %g', lambda.eqnonlin);
  assert(isempty(lambda.eqlin) && isempty(lambda.ineqnonlin), 'eqlin or ineqnonlin not empty');
  assert(output.nonlconCount <= output.funcCount + 1, '%d calls of nonlcon for %d of fun', ...
         output.nonlconCount, output.funcCount);
end

function equalityTableIsSolved()
  % The Hock-Schittkowski problems with equalities (hsEqualityProblems) through the front.
  problems = hsEqualityProblems();
  for k = 1:numel(problems)
    problem = problems(k);
    p = problem.p;
    lb = [];
    ub = [];
    if isfield(p, 'bl')
      lb = p.bl;
      ub = p.bu;
    end
    meq = p.nNLEqualities;
    nonlcon = @(x) deal([], arrayfun(@(j) problem.ceq(j, x), (1:meq)'));
    [x, fval, exitflag, output, lambda] = solveFront(problem.f, p.xstart, [], [], [], [], lb, ub, nonlcon);
    label = problem.label;
    assert(exitflag == 1, '%s: exitflag %d: %s', label, exitflag, output.message);
    assert(abs(fval - problem.fOptimum) <= 1e-5 * max(1, abs(problem.fOptimum)), ...
           '%s: f = %.10g, f* = %.10g', label, fval, problem.fOptimum);
    assert(hsNonlinearViolation(problem, x) <= 1e-6, '%s: |ceq| = %g', label, hsNonlinearViolation(problem, x));
    assert(numel(lambda.eqnonlin) == meq && all(isfinite(lambda.eqnonlin)), '%s: eqnonlin', label);
    assert(output.nonlconCount <= output.funcCount + 1, '%s: %d calls of nonlcon for %d of fun', ...
           label, output.nonlconCount, output.funcCount);
  end
end

function equalityWithInequality()
  % The circle and x1 <= 0.6: x = (0.6, 0.8), ineqnonlin = 1, eqnonlin = 1.5.
  f = @(x) (x(1) - 2)^2 + (x(2) - 2)^2;
  [x, fval, exitflag, output, lambda] = solveFront(f, [0; 0], [], [], [], [], [], [], ...
                                                   @(x) deal(x(1) - 0.6, x' * x - 1));
  assert(exitflag == 1, 'exitflag %d: %s', exitflag, output.message);
  assert(max(abs(x - [0.6; 0.8])) < 1e-5, 'x = %s', mat2str(x', 10));
  assert(abs(lambda.ineqnonlin - 1) < 1e-3 && abs(lambda.eqnonlin - 1.5) < 1e-3, ...
         'ineqnonlin %g, eqnonlin %g', lambda.ineqnonlin, lambda.eqnonlin);
end

function nonlinearWithLinearEqualities()
  % |x - (2, 2, 2)|^2 on the circle x1^2 + x2^2 = 1 within the plane x3 = 0.5 (Aeq): the
  % plane is eliminated, the circle is a constraint of the problem in the plane. lambda.eqlin
  % has one entry for the one row of Aeq (not measured: NaN).
  f = @(x) sum((x - 2).^2);
  [x, fval, exitflag, output, lambda] = solveFront(f, [0; 0; 0], [], [], [0 0 1], 0.5, [], [], ...
                                                   @(x) deal([], x(1)^2 + x(2)^2 - 1));
  assert(exitflag == 1, 'exitflag %d: %s', exitflag, output.message);
  assert(max(abs(x - [sqrt(0.5); sqrt(0.5); 0.5])) < 1e-5, 'x = %s', mat2str(x', 10));
  assert(abs(lambda.eqnonlin - (2 * sqrt(2) - 1)) < 1e-3, 'eqnonlin = %g', lambda.eqnonlin);
  assert(isequal(size(lambda.eqlin), [1, 1]) && isnan(lambda.eqlin), 'eqlin = %s', mat2str(lambda.eqlin));
end

function ceqOfAnotherLengthIsAnError()
  % A ceq that has another length than at x0 (here where x1 > 0.8) was taken for a failed
  % measurement: nonlcon is not the function the run was set up for, and the run ends with
  % an error that names nonlcon and both sizes.
  f = @(x) (x(1) - 2)^2 + (x(2) - 2)^2;
  nonlcon = @(x) deal([], [x' * x - 1; zeros(x(1) > 0.8, 1)]);
  try
    solveFront(f, [0; 0], [], [], [], [], [], [], nonlcon);
    error('no error');
  catch err
    assert(strcmp(err.identifier, 'talmir:nonlconChangedSize'), '%s', err.message);
    assertContains(err.message, 'nonlcon returned 2 value(s) ceq at x = ', 'the sizes');
    assertContains(err.message, 'where it returned 1 at the start point', 'the sizes');
  end
end
