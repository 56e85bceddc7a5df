function v = nestedRunObjective(y)
% nestedRunObjective  An objective that runs matlabTalmir itself: the least value over z of
% a chained Rosenbrock function in 40 variables, plus |y - (1, 2)|^2. The inner run has
% neither rhoend (0) nor an iteration limit: it lasts minutes, so that an interrupt sent
% once the outer run is under way arrives inside it, whatever the speed of the machine.
  g = @(z) sum(100*(z(2:end) - z(1:end-1).^2).^2 + (1 - z(1:end-1)).^2) + sum((y - [1; 2]).^2);
  q = struct('xstart', -ones(40, 1), 'f', g, 'scalingFactor', [], 'display', 'off');
  [~, v] = matlabTalmir(0.5, 0, 0, q);
end
