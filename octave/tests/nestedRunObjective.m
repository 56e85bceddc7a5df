function v = nestedRunObjective(y, settings)
% nestedRunObjective  An objective that runs matlabTalmir itself. Its first kEndingRuns calls
% return the least value over z, found by a nested run of kNestedPasses passes, of a chained
% Rosenbrock function in 8 variables, plus |y - (1, 2)|^2; every later call runs a nested
% run that never ends (endlessObjective in 8 variables, given settings: its marker says that
% the endless nested run is under way), so that an interrupt sent after the marker arrives
% inside a nested run, after nested runs have come and gone.
  persistent calls
  if isempty(calls)
    calls = 0;
  end
  calls = calls + 1;
  kEndingRuns = 3;
  kNestedPasses = 30;
  shift = sum((y - [1; 2]) .^ 2);
  q = struct('xstart', -ones(8, 1), 'scalingFactor', [], 'display', 'off', ...
             'initialPoints', 'full');
  if calls <= kEndingRuns
    q.f = @(z) sum(100*(z(2:end) - z(1:end-1).^2).^2 + (1 - z(1:end-1)).^2) + shift;
    [~, v] = matlabTalmir(0.5, 1e-10, kNestedPasses, q);
  else
    q.f = @(z) endlessObjective(z, settings) + shift;
    [~, v] = matlabTalmir(0.5, 0, 0, q);
  end
end
