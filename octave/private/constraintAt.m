function v = constraintAt(problem, J, y)
% constraintAt  The core's constraint J at y (p.c): the core wants c_J(y) >= 0, nonlcon gives
% c(x) <= 0.
  c = constraintValues(problem, y, false, true);
  v = -c(J);
end
