function [c, err] = recordingConstraint(isGradNeeded, j, px, opt)
% recordingConstraint  A non-linear constraint that always holds (c = 1) and records the
% arguments of every call in the global TALMIR_TEST_CONSTRAINT_CALLS.
  global TALMIR_TEST_CONSTRAINT_CALLS
  TALMIR_TEST_CONSTRAINT_CALLS{end + 1} = {isGradNeeded, j, px, opt};
  c = 1;
  err = 0;
end
