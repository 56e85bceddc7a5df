function f = boxedObjective(x)
% boxedObjective  The function TALMIR_BOX.f, which has no value outside the box
% [TALMIR_BOX.lb, TALMIR_BOX.ub]: a call there is counted in TALMIR_BOX.outside and raises
% an error, as a simulation that refuses its input would. TALMIR_BOX.calls counts every call.
  global TALMIR_BOX
  TALMIR_BOX.calls = TALMIR_BOX.calls + 1;
  x = x(:);
  if any(~(x >= TALMIR_BOX.lb) | ~(x <= TALMIR_BOX.ub))
    TALMIR_BOX.outside = TALMIR_BOX.outside + 1;
    error('boxedObjective:outside', 'boxedObjective: no value outside the bounds');
  end
  f = TALMIR_BOX.f(x);
end
