function v = hsNonlinearViolation(problem, x)
% hsNonlinearViolation  Largest violation max(0, -c_j(x)) over the non-linear constraints.
  v = 0;
  for j = 1:problem.p.nNLConstraints
    v = max(v, -problem.c(j, x));
  end
end
