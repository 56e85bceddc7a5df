function v = equalityAt(problem, J, y)
% equalityAt  The core's equality h_J(y) = ceq_J(x) (p.ceq), measured with c: one call of
% nonlcon per point (see constraintValues).
  c = constraintValues(problem, y, false, true);
  v = c(runRecords('get', problem.id, 'mIneq') + J);
end
