function f = endlessObjective(x, settings)
% endlessObjective  An objective on which a run never ends, for the cases that stop a run from
% outside (an interrupt): |x|^2 less a thousandth for every call made so far in the session.
% A run with rhoend 0 and no iteration limit still ends once rho reaches the resolution of
% its best point (some 15 reductions from 0.5); here rho stops falling: |x|^2 keeps the
% points near the origin (the values stay finite), and once it varies by less than the
% thousandth over the model's steps, almost every new point is better than all before it,
% so the set keeps moving and the model rarely counts as good enough for a smaller rho.
% Measured with rhostart 0.5 from -ones(n, 1), the full design: rho is never reduced in
% 500,000 calls in 30 variables and 200,000 in 40; in 8 variables it stays at 0.05 from the
% 14,000th call to the 1,400,000th. From the first phase, rho stays at 0.05 from the 600th
% call on in 30 and 40 variables; in 2 variables each reduction of rho waits some 100 times
% longer than the one before (5e-5 at the 1,070,000th call).
% The same holds with the seconds since the start in place of the thousandths per call (the
% fall per call is then the time of a call): with a fall of 1e-6 per call, rho is never
% reduced in 1,100,000 calls in 2 variables, 1,000,000 in 8, 500,000 in 30 and 200,000 in 40
% (full design); with 1e-4, in 500,000 calls in 30.
% settings (a structure, every field optional):
%   marker          a file written at the call markerCall: the run is known to be under way
%   markerCall      (default 1)
%   secondsPerCall  a pause in every call, after the marker is written: an expensive
%                   function, inside which an interrupt arrives (default 0)
  persistent calls
  if isempty(calls)
    calls = 0;
  end
  calls = calls + 1;
  kDescentPerCall = 1e-3;
  f = sum(x(:) .^ 2) - kDescentPerCall * calls;
  if nargin < 2
    return;
  end
  markerCall = 1;
  if isfield(settings, 'markerCall')
    markerCall = settings.markerCall;
  end
  if isfield(settings, 'marker') && calls == markerCall
    file = fopen(settings.marker, 'w');
    fprintf(file, 'under way at call %d\n', calls);
    fclose(file);
  end
  if isfield(settings, 'secondsPerCall') && settings.secondsPerCall > 0
    pause(settings.secondsPerCall);
  end
end
