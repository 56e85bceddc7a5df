function f = benchValue(problem, x, noisy)
% benchValue  f(x) = sum_i F_i(x)^2 of a More-Wild problem (smooth form), or
% sum_i (F_i(x) (1 + 1e-3 u_i(x)))^2 with u = pointNoise(x) uniform in (-1, 1) (noisy form).
  kNoiseLevel = 1e-3;  % relative noise of each residual in the noisy form of the benchmark
  F = moreWildResiduals(problem.fn, x, problem.m);
  if noisy
    F = F .* (1 + kNoiseLevel * pointNoise(x, problem.m));
  end
  f = sum(F.^2);
end
