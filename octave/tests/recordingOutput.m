function stop = recordingOutput(x, optimValues, state, stopAtIteration)
% recordingOutput  An output function that appends (x, optimValues, state) to the global
% TALMIR_TEST_REPORTS and asks to stop once optimValues.iteration reaches stopAtIteration.
  global TALMIR_TEST_REPORTS TALMIR_TEST_CALLS
  TALMIR_TEST_REPORTS{end + 1} = struct('x', x, 'values', optimValues, 'state', state, ...
                                        'callsSoFar', TALMIR_TEST_CALLS);
  stop = nargin > 3 && optimValues.iteration >= stopAtIteration;
end
