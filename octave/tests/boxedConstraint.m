function c = boxedConstraint(isGradNeeded, J, x)
% boxedConstraint  The constraint c_J(x) = TALMIR_BOX.c{J}(x) >= 0 in matlabTalmir's calling
% convention; like boxedObjective it counts its calls (TALMIR_BOX.constraintCalls) and those
% outside the box (TALMIR_BOX.constraintOutside), where it raises an error.
  global TALMIR_BOX
  TALMIR_BOX.constraintCalls = TALMIR_BOX.constraintCalls + 1;
  x = x(:);
  if any(~(x >= TALMIR_BOX.lb) | ~(x <= TALMIR_BOX.ub))
    TALMIR_BOX.constraintOutside = TALMIR_BOX.constraintOutside + 1;
    error('boxedConstraint:outside', 'boxedConstraint: no value outside the bounds');
  end
  c = TALMIR_BOX.c{J}(x);
end
