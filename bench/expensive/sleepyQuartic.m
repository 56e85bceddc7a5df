function f = sleepyQuartic(x, seconds, failAbove)
% sleepyQuartic  An expensive objective: sleeps `seconds` (default 0.2), then returns
% sum (i (x_i - i)^2 + 0.1 (x_i - i)^4) + sum (x_i - i)(x_i+1 - i - 1), minimum 0 at
% x = (1:n)'. Raises an error where x(1) > failAbove (default Inf). The settings travel in
% the arguments (bind them with an anonymous function): parallel workers do not see the
% global variables of the session.
  if nargin < 2
    seconds = 0.2;
  end
  if nargin < 3
    failAbove = Inf;
  end
  if seconds > 0
    pause(seconds);
  end
  if x(1) > failAbove
    error('sleepyQuartic:outside', 'sleepyQuartic: no value at x(1) = %g', x(1));
  end
  d = x(:) - (1:numel(x))';
  f = sum((1:numel(x))' .* d.^2 + 0.1 * d.^4) + sum(d(1:end-1) .* d(2:end));
end
