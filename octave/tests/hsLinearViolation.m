function v = hsLinearViolation(problem, x)
% hsLinearViolation  Largest violation max(0, -c_k(x)) over the bounds and the linear
% constraints p.a*x >= p.b of a hockSchittkowskiProblems element.
  p = problem.p;
  v = 0;
  if isfield(p, 'bl')
    v = max([v; p.bl(:) - x(:); x(:) - p.bu(:)]);
  end
  if isfield(p, 'a')
    v = max([v; p.b(:) - p.a * x(:)]);
  end
end
