function v = hsNonlinearViolation(problem, x)
% hsNonlinearViolation  Largest violation max(0, -c_j(x)) over the non-linear constraints,
% and |h_j(x)| over the equalities of an hsEqualityProblems element.
  v = 0;
  for j = 1:problem.p.nNLConstraints
    v = max(v, -problem.c(j, x));
  end
  if isfield(problem.p, 'nNLEqualities')
    for j = 1:problem.p.nNLEqualities
      v = max(v, abs(problem.ceq(j, x)));
    end
  end
end
