function cases = test_resumeTies()
% A run resumed from its own trace (measured: before the fix, the cuts after lines 4 and 5 of
% the full design gave 27 lines instead of 25), cut anywhere inside the first model, writes the same
% trace as the run that wrote it, also when the first sites have equal values (a sphere
% centred on a point of the axes' diagonal): the sites taken from the trace no longer change
% the order in which equal values enter the model. The designs 'full', 'n+1' and '2n+1'.
  cases = {@resumedRunsWithEqualValuesRepeatTheirTrace};
end

function resumedRunsWithEqualValuesRepeatTheirTrace()
  designs = {'full', 'n+1', '2n+1'};
  for d = 1:numel(designs)
    p = struct('xstart', [0; 0], 'f', @(x) (x(1) - 1)^2 + (x(2) - 1)^2, 'scalingFactor', [], ...
               'display', 'off', 'initialPoints', designs{d});
    [~, ~, ~, trace] = matlabTalmir(0.1, 1e-6, 0, p);
    first = 6;  % the full design of two variables
    for cut = 1:first - 1
      q = p;
      q.initialTrace = trace(1:cut, :);
      [~, ~, ~, resumed] = matlabTalmir(0.1, 1e-6, 0, q);
      assert(isequal(size(resumed), size(trace)) && isequal(resumed, trace), ...
             '%s, cut after line %d: %d lines instead of %d', designs{d}, cut, rows(resumed), ...
             rows(trace));
    end
  end
end
