function cases = test_hockSchittkowskiTable()
% The data of hockSchittkowskiProblems, without solving: a typing error in a problem would
% otherwise show up as a solver fault in the tests or the benchmark.
  cases = {@publishedOptimaSatisfyTheirOwnConditions};
end

function publishedOptimaSatisfyTheirOwnConditions()
  % Over the whole table: f(x*) = f*, x* feasible, the listed constraints active at x* with
  % positive multipliers making the Lagrangian stationary, and the gradients equal to central
  % differences at the start and at x*.
  % Tolerances: the published optima of HS65, HS93, HS100, HS104, HS108 and HS113 carry 7
  % to 10 digits; measured: f(x*) - f* at most 6.6e-7 of max(1, |f*|) (HS93), x* outside an
  % active constraint by at most 4.5e-5 (HS100), stationarity residual at most 3e-7.
  kValueTolerance = 1e-6;
  kDataTolerance = 1e-4;
  kStationarityTolerance = 1e-6;
  kStep = 1e-6;
  kDifferenceTolerance = 1e-5;  % kStep^2 times third derivatives, and rounding over kStep
  problems = hockSchittkowskiProblems('all');
  failures = {};
  for k = 1:numel(problems)
    problem = problems(k);
    p = problem.p;
    x = problem.xOptimum;
    n = numel(x);
    m = 0;
    if isfield(p, 'a')
      m = rows(p.a);
    end
    found = {};
    if abs(problem.f(x) - problem.fOptimum) > kValueTolerance * max(1, abs(problem.fOptimum))
      found{end + 1} = sprintf('f(x*) = %.10g, f* = %.10g', problem.f(x), problem.fOptimum);
    end
    violation = max(hsLinearViolation(problem, x), hsNonlinearViolation(problem, x));
    if violation > kDataTolerance
      found{end + 1} = sprintf('x* violates a constraint by %.1e', violation);
    end
    if numel(problem.active) ~= numel(problem.multipliers) || any(problem.multipliers <= 0)
      found{end + 1} = sprintf('multipliers %s at %s', mat2str(problem.multipliers), mat2str(problem.active));
    else
      residual = problem.gradf(x);
      for a = 1:numel(problem.active)
        kk = problem.active(a);
        value = constraintValue(problem, kk, x);
        if abs(value) > kDataTolerance
          found{end + 1} = sprintf('constraint %d = %.1e at x*, listed active', kk, value);
        end
        residual = residual - problem.multipliers(a) * hsConstraintGradient(problem, kk, x);
      end
      residual = max(abs(residual)) / (1 + max(abs(problem.gradf(x))));
      if residual > kStationarityTolerance
        found{end + 1} = sprintf('stationarity residual %.1e', residual);
      end
    end
    for y = {p.xstart(:), x}
      y = y{1};
      g = problem.gradf(y);
      for i = 1:n
        e = zeros(n, 1);
        e(i) = kStep;
        difference = (problem.f(y + e) - problem.f(y - e)) / (2 * kStep);
        if abs(difference - g(i)) > kDifferenceTolerance * max(1, abs(g(i)))
          found{end + 1} = sprintf('df/dx%d = %.8g, difference %.8g at %s', i, g(i), difference, mat2str(y', 4));
        end
        for j = 1:p.nNLConstraints
          gc = problem.gradc(j, y);
          difference = (problem.c(j, y + e) - problem.c(j, y - e)) / (2 * kStep);
          if abs(difference - gc(i)) > kDifferenceTolerance * max(1, abs(gc(i)))
            found{end + 1} = sprintf('dc%d/dx%d = %.8g, difference %.8g at %s', j, i, gc(i), ...
                                     difference, mat2str(y', 4));
          end
        end
      end
    end
    if numel(p.xstart) ~= n || (isfield(p, 'bl') && (numel(p.bl) ~= n || numel(p.bu) ~= n)) ...
       || (m > 0 && (columns(p.a) ~= n || numel(p.b) ~= m))
      found{end + 1} = 'sizes of xstart, bl, bu, a, b disagree';
    end
    if ~isempty(found)
      failures{end + 1} = sprintf('%s: %s', problem.label, strjoin(found, ', '));
    end
  end
  assert(isempty(failures), '%s', strjoin(failures, '; '));
end

function v = constraintValue(problem, k, x)
% c_k(x) >= 0 in the order of lambdao.
  p = problem.p;
  n = numel(x);
  m = 0;
  if isfield(p, 'a')
    m = rows(p.a);
  end
  if k <= n
    v = x(k) - p.bl(k);
  elseif k <= 2 * n
    v = p.bu(k - n) - x(k - n);
  elseif k <= 2 * n + m
    v = p.a(k - 2 * n, :) * x - p.b(k - 2 * n);
  else
    v = problem.c(k - 2 * n - m, x);
  end
end
