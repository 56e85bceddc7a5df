function frontCallCost(frontFolder, points, n, mc)
% frontCallCost  What talmir itself costs per point, without the optimizer: the stand-in in
% standIn/ takes the place of the MEX file and asks talmir's functions about 'points' new
% points (fun, the mc constraints of nonlcon, the output function at each); prints the least
% and the median cost of a point around the 40th, 120th, 1000th, ... point (on a shared
% machine the least is the steadier figure). fun and nonlcon cost nothing.
%   make bench-front, or from the repository:
%   octave-cli --eval "addpath('bench/front'); frontCallCost('build', 20000, 10, 3)"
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
  for at = [40, 120, 1000, 5000, 10000, 15000, 19900, 25000, 29900]
    if at <= points
      window = cost(max(1, at - 20):min(points, at + 20));
      printf('point %5d: %6.0f us least, %6.0f us median of the %d points around it\n', at, ...
             min(window), median(window), numel(window));
    end
  end
end
