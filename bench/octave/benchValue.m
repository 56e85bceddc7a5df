function f = benchValue(problem, x, noisy)
% benchValue  f(x) = sum_i F_i(x)^2 of a More-Wild problem (smooth form), or
% sum_i (F_i(x) (1 + 1e-3 u_i(x)))^2 with u = pointNoise(x) uniform in (-1, 1) (noisy form).
  kNoiseLevel = 1e-3;  % relative noise of each residual in the noisy form of the benchmark
  if problem.fn == 101
    % The quadratic of benchExtraProblems, not a sum of squares.
    n = numel(x);
    Q = 3 * eye(n) - diag(ones(n - 1, 1), 1) - diag(ones(n - 1, 1), -1);
    q = 2 * sin((1:n)') + 0.5;
    f = 0.5 * x' * Q * x - q' * x;
    if noisy
      f = f * (1 + kNoiseLevel * pointNoise(x, 1));
    end
    return;
  end
  if problem.fn == 102
    % The chained Rosenbrock of benchExtraProblems.
    F = [10 * (x(2:end) - x(1:end - 1).^2); 1 - x(1:end - 1)];
  else
    F = moreWildResiduals(problem.fn, x, problem.m);
  end
  if noisy
    F = F .* (1 + kNoiseLevel * pointNoise(x, problem.m));
  end
  f = sum(F.^2);
end
