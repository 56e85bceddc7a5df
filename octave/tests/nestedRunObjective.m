function v = nestedRunObjective(y)
% nestedRunObjective  An objective that runs matlabTalmir itself: the least value over z of
% a chained Rosenbrock function in 8 variables, plus |y - (1, 2)|^2 (some 0.1 s per call).
  g = @(z) sum(100*(z(2:end) - z(1:end-1).^2).^2 + (1 - z(1:end-1)).^2) + sum((y - [1; 2]).^2);
  % The full design first: the run lasts as it was measured (the first phase ends sooner).
  q = struct('xstart', -ones(8, 1), 'f', g, 'scalingFactor', [], 'display', 'off', ...
             'initialPoints', 'full');
  [~, v] = matlabTalmir(0.5, 1e-10, 0, q);
end
