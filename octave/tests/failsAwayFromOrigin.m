function f = failsAwayFromOrigin(x)
% failsAwayFromOrigin  0 at the origin, an error (not a programming error) everywhere else:
% a failure region that holds every point but the start x0 = 0.
  if any(x(:) ~= 0)
    error('failsAwayFromOrigin:noValue', 'no value away from the origin');
  end
  f = 0;
end
