function f = failingAfter(x, mode)
% failingAfter  f(x) = (x1 - 1000)^2 + x2^2 whose evaluations fail after the first model (6
% calls): everywhere (mode 'everywhere'), or off the axis x2 = 0 ('offAxis'). The global
% TALMIR_TEST_CALLS counts the calls; reset it to 0 before a run.
  global TALMIR_TEST_CALLS
  TALMIR_TEST_CALLS = TALMIR_TEST_CALLS + 1;
  if TALMIR_TEST_CALLS > 6 && (strcmp(mode, 'everywhere') || x(2) ~= 0)
    error('failingAfter:noValue', 'no value at this point');
  end
  f = (x(1) - 1000)^2 + x(2)^2;
end
