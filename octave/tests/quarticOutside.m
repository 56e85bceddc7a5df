function f = quarticOutside(x, limit)
% quarticOutside  recordingQuartic that raises an error where x(1) > limit (default 1.4).
  if nargin < 2
    limit = 1.4;
  end
  if x(1) > limit
    error('quarticOutside:outside', 'quarticOutside: no value at x(1) = %g', x(1));
  end
  f = recordingQuartic(x);
end
