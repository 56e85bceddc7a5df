function v = constraintAt(problem, J, y)
% constraintAt  The core's constraint J at y (p.c): the core wants c_J(y) >= 0, nonlcon gives
% c(x) <= 0.
  known = runRecords('lookupOne', problem.id, y(:)', J);
  if known.found
    if ~known.ok
      error('talmir:nonlconFailed', 'talmir: nonlcon failed at this point.');
    end
    v = -known.value;
    return;
  end
  c = constraintValues(problem, y, false, true);
  v = -c(J);
end
