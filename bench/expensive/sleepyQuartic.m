function f = sleepyQuartic(x)
% sleepyQuartic  An expensive objective: sleeps TALMIR_BENCH_SLEEP seconds (0.2 unless set),
% then returns sum (i (x_i - i)^2 + 0.1 (x_i - i)^4) + sum (x_i - i)(x_i+1 - i - 1), minimum 0
% at x = (1:n)'. Raises an error where x(1) > TALMIR_BENCH_FAIL_ABOVE (Inf unless set).
  global TALMIR_BENCH_SLEEP TALMIR_BENCH_FAIL_ABOVE
  seconds = 0.2;
  if ~isempty(TALMIR_BENCH_SLEEP)
    seconds = TALMIR_BENCH_SLEEP;
  end
  if seconds > 0
    pause(seconds);
  end
  if ~isempty(TALMIR_BENCH_FAIL_ABOVE) && x(1) > TALMIR_BENCH_FAIL_ABOVE
    error('sleepyQuartic:outside', 'sleepyQuartic: no value at x(1) = %g', x(1));
  end
  d = x(:) - (1:numel(x))';
  f = sum((1:numel(x))' .* d.^2 + 0.1 * d.^4) + sum(d(1:end-1) .* d(2:end));
end
