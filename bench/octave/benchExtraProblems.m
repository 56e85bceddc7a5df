function problems = benchExtraProblems()
% benchExtraProblems  Problems of more variables than the More-Wild set, with the fields of
% moreWildProblems that the harness reads (number, name, fn, n, m, x0) and f* (fStar):
%   quadratic-20   f = x'Qx/2 - q'x, Q = tridiag(-1, 3, -1), q_i = 2 sin(i) + 0.5, x0 = 0.5
%                  (1, ..., 1): the model is exact once the set is complete;
%   chainedrosen-10, chainedrosen-20   sum_i 100 (x_i+1 - x_i^2)^2 + (1 - x_i)^2, x0 =
%                  (-1.2, 1, -1.2, 1, ...), f* = 0.
% benchValue computes them (fn = 101 and 102); the noisy form multiplies the quadratic's
% value, and each residual of the chained Rosenbrock, by 1 + 1e-3 u.
  n = 20;
  Q = 3 * eye(n) - diag(ones(n - 1, 1), 1) - diag(ones(n - 1, 1), -1);
  q = 2 * sin((1:n)') + 0.5;
  quadratic = struct('number', 101, 'name', 'quadratic-20', 'fn', 101, 'n', n, 'm', 1, ...
                     's', 0, 'x0', 0.5 * ones(n, 1), 'fx0', NaN, 'fStar', -0.5 * q' * (Q \ q));
  problems = quadratic;
  for n = [10, 20]
    x0 = repmat([-1.2; 1], n / 2, 1);
    problems(end + 1) = struct('number', 100 + n, 'name', sprintf('chainedrosen-%d', n), ...
                               'fn', 102, 'n', n, 'm', 2 * (n - 1), 's', 0, 'x0', x0, ...
                               'fx0', NaN, 'fStar', 0);
  end
end
