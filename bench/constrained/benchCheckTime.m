function benchCheckTime()
% benchCheckTime  Raises the error hsBench:timeLimit at every call once HS_BENCH.timeLimit
% seconds have passed since HS_BENCH.start (looked at every 100 calls: toc costs about as
% much as a call).
  global HS_BENCH
  HS_BENCH.calls = HS_BENCH.calls + 1;
  if ~HS_BENCH.expired && mod(HS_BENCH.calls, 100) == 0
    HS_BENCH.expired = toc(HS_BENCH.start) > HS_BENCH.timeLimit;
  end
  if HS_BENCH.expired
    error('hsBench:timeLimit', 'time limit of %g s reached', HS_BENCH.timeLimit);
  end
end
