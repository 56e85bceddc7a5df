function resetBox(f, lb, ub, c)
% resetBox  Sets the function, the box and the constraints of boxedObjective and
% boxedConstraint, and zeroes their counters.
  global TALMIR_BOX
  if nargin < 4
    c = {};
  end
  TALMIR_BOX = struct('f', f, 'lb', lb(:), 'ub', ub(:), 'c', {c}, 'calls', 0, 'outside', 0, ...
                      'constraintCalls', 0, 'constraintOutside', 0);
end
