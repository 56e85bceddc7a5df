function g = hsConstraintGradient(problem, k, x)
% hsConstraintGradient  Gradient of constraint k in the order of lambdao (lower bounds,
% upper bounds, linear, non-linear), each written c_k(x) >= 0.
  n = numel(problem.p.xstart);
  m = 0;
  if isfield(problem.p, 'a')
    m = rows(problem.p.a);
  end
  g = zeros(n, 1);
  if k <= n
    g(k) = 1;
  elseif k <= 2 * n
    g(k - n) = -1;
  elseif k <= 2 * n + m
    g = problem.p.a(k - 2 * n, :)';
  else
    g = problem.gradc(k - 2 * n - m, x);
  end
end
