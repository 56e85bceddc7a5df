function d = dataProfile(evaluationsToSolve, simplexGradients, alphas)
% dataProfile  The data profile of More and Wild: d(s, a) is the fraction of problems that
% solver s solves within alphas(a) simplex gradients, that is with t(p, s) <= alphas(a) (n_p + 1)
% evaluations, where t(p, s) = evaluationsToSolve(p, s) (Inf when it never solves p) and
% simplexGradients(p) = n_p + 1.
  nProblems = rows(evaluationsToSolve);
  d = zeros(columns(evaluationsToSolve), numel(alphas));
  for a = 1:numel(alphas)
    d(:, a) = sum(evaluationsToSolve <= alphas(a) * simplexGradients(:), 1)' / nProblems;
  end
end
