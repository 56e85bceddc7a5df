function v = nestedRunObjective(y)
% nestedRunObjective  An objective that runs matlabTalmir itself. Its first kEndingRuns calls
% return the least value over z, found by a nested run of kNestedPasses passes, of a chained
% Rosenbrock function in 8 variables, plus |y - (1, 2)|^2. Every later call runs a nested
% run that never ends, on |z|^2 less the seconds since its start (an anonymous function of
% builtins; rhoend 0, no iteration limit), the only run of the three that displays its
% passes: an interrupt sent once they show arrives inside a nested run, after nested runs
% have come and gone.
  persistent calls
  if isempty(calls)
    calls = 0;
  end
  calls = calls + 1;
  kEndingRuns = 3;
  kNestedPasses = 30;
  shift = sum((y - [1; 2]) .^ 2);
  q = struct('xstart', -ones(8, 1), 'scalingFactor', [], 'initialPoints', 'full');
  if calls <= kEndingRuns
    q.f = @(z) sum(100*(z(2:end) - z(1:end-1).^2).^2 + (1 - z(1:end-1)).^2) + shift;
    q.display = 'off';
    [~, v] = matlabTalmir(0.5, 1e-10, kNestedPasses, q);
  else
    t0 = tic;
    q.f = @(z) sum(z .^ 2) - toc(t0) + shift;
    [~, v] = matlabTalmir(0.5, 0, 0, q);
  end
end
