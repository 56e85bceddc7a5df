function xv = toX(problem, y)
% toX  The point x (a column) of the point y of the core: x = xp + Z*y with equalities (the
% variables the equalities fix set exactly), x = y without.
  if problem.eliminated
    xv = problem.xp + problem.Z * y(:);
    xv(problem.fixed) = problem.fixedValues;
  else
    xv = y(:);
  end
end
