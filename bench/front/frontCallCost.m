function frontCallCost(frontFolder, points, n, mc)
% frontCallCost  What talmir itself costs per point, without the optimizer: the stand-in in
% standIn/ takes the place of the MEX file and asks talmir's functions about 'points' new
% points (fun, the mc constraints of nonlcon, the output function at each); prints the median
% cost of a point around the 40th, 120th, 1000th, ... point. fun and nonlcon cost nothing.
%   octave-cli --eval "frontCallCost('build', 5000, 10, 3)"
  if nargin < 2, points = 5000; end
  if nargin < 3, n = 10; end
  if nargin < 4, mc = 3; end
  global FRONT_COST_POINTS FRONT_COST_MICROSECONDS
  here = fileparts(mfilename('fullpath'));
  addpath(frontFolder);
  addpath(fullfile(here, 'standIn'));
  FRONT_COST_POINTS = points;
  f = @(x) sum(x .^ 2);
  nonlcon = @(x) deal(x(1:mc) - 10, []);
  talmir(f, zeros(n, 1), [], [], [], [], [], [], nonlcon, struct('Display', 'off'));
  cost = FRONT_COST_MICROSECONDS;
  for at = [40, 120, 1000, 5000, 10000, 15000, 19900]
    if at <= points
      window = cost(max(1, at - 20):min(points, at + 20));
      printf('point %5d: %6.0f us (median of %d points around it)\n', at, median(window), numel(window));
    end
  end
end
