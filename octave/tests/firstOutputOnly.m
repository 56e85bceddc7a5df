function varargout = firstOutputOnly(varargin)
% firstOutputOnly  shiftedSphere of its last input, declared with varargout and setting only
% varargout{1} whatever nargout is, as wrappers often are; usable as p.f (x) and as p.c or
% p.ceq (isGradNeeded, J, x). Counts its calls in the global TALMIR_TEST_CALLS.
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  varargout{1} = shiftedSphere(varargin{end});
end
