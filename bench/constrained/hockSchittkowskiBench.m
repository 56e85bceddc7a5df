function hockSchittkowskiBench(outputFile)
% hockSchittkowskiBench  Compares, on the Hock-Schittkowski table of the Octave tests
% (octave/tests/hockSchittkowskiProblems.m), three solvers called in one Octave run:
%   - matlabTalmir (rhostart 0.1, 1 for HS21; rhoend 1e-6; at most 5000 passes; no rescaling),
%   - NLopt's COBYLA through nlopt_optimize (Debian octave-nlopt; xtol_rel 1e-8, at most
%     20000 evaluations), bounds as bounds, linear and non-linear constraints as
%     inequality functions,
%   - Octave's sqp (finite-difference gradients; at most 500 iterations, tol 1e-8).
% Every solver calls the same counted user functions (octave/tests/hsObjective.m and
% hsConstraint.m): objective evaluations, calls of the non-linear constraint function
% (one call per constraint and point; linear constraints are no user calls), and objective
% evaluations at points outside the bounds or linear constraints by more than 1e-9.
% Prints the markdown table and writes it to outputFile. Run it with make bench-constrained.
  global HS_COUNTS
  problems = hockSchittkowskiProblems();
  lines = {'| problem | solver | f - f* | max rel. x error | objective evals | constraint calls | evals outside | violation |', ...
           '|---|---|---|---|---|---|---|---|'};
  for k = 1:numel(problems)
    problem = problems(k);
    solvers = {'matlabTalmir', 'COBYLA', 'sqp'};
    for s = 1:numel(solvers)
      hsResetCounts();
      try
        x = solve(solvers{s}, problem);
      catch err
        x = [];
        printf('%s on %s failed: %s\n', solvers{s}, problem.label, err.message);
      end
      counts = HS_COUNTS;
      if numel(x) ~= numel(problem.p.xstart)
        lines{end + 1} = sprintf('| %s | %s | failed | | %d | %d | %d | |', problem.label, ...
                                 solvers{s}, counts.objective, counts.constraint, counts.outside);
        continue;
      end
      x = x(:);
      fError = problem.f(x) - problem.fOptimum;
      xError = max(abs(x - problem.xOptimum) ./ max(1, abs(problem.xOptimum)));
      violation = max(hsLinearViolation(problem, x), hsNonlinearViolation(problem, x));
      lines{end + 1} = sprintf('| %s | %s | %.1e | %.1e | %d | %d | %d | %.1e |', problem.label, ...
                               solvers{s}, fError, xError, counts.objective, counts.constraint, ...
                               counts.outside, violation);
    end
  end
  text = sprintf('%s\n', lines{:});
  printf('%s', text);
  fid = fopen(outputFile, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
  printf('Written to %s\n', outputFile);
end

function x = solve(solver, problem)
  p = problem.p;
  n = numel(p.xstart);
  inf = 1.7e308;
  lb = -Inf(n, 1);
  ub = Inf(n, 1);
  if isfield(p, 'bl')
    lb(p.bl > -inf) = p.bl(p.bl > -inf);
    ub(p.bu < inf) = p.bu(p.bu < inf);
  end
  m = 0;
  if isfield(p, 'a')
    m = rows(p.a);
  end
  switch solver
    case 'matlabTalmir'
      [x, vo, lambdao, text] = hsSolve(problem, problem.rhostart, 1e-6, 'none');
    case 'COBYLA'
      opt.algorithm = NLOPT_LN_COBYLA;
      opt.min_objective = @(x) hsObjective(x, problem);
      opt.lower_bounds = lb';
      opt.upper_bounds = ub';
      % NLopt's inequalities read fc(x) <= 0.
      opt.fc = {};
      for i = 1:m
        opt.fc{end + 1} = @(x) p.b(i) - p.a(i, :) * x(:);
      end
      for j = 1:p.nNLConstraints
        opt.fc{end + 1} = @(x) -hsConstraint(0, j, x(:), problem);
      end
      opt.fc_tol = zeros(1, numel(opt.fc));
      opt.xtol_rel = 1e-8;
      opt.maxeval = 20000;
      % COBYLA's start must lie within the bounds it is given.
      x0 = min(max(p.xstart(:), lb), ub);
      x = nlopt_optimize(opt, x0');
    case 'sqp'
      h = @(x) [constraintVector(problem, x)];
      x = sqp(p.xstart(:), @(x) hsObjective(x, problem), [], h, lb, ub, 500, 1e-8);
  end
end

function h = constraintVector(problem, x)
% The linear and non-linear constraints as one column h(x) >= 0 (sqp's convention).
  p = problem.p;
  h = zeros(0, 1);
  if isfield(p, 'a')
    h = p.a * x(:) - p.b(:);
  end
  for j = 1:p.nNLConstraints
    h(end + 1, 1) = hsConstraint(0, j, x(:), problem);
  end
end
