function lines = failureFacesBench(outputFile)
% failureFacesBench  Answers on the face of a region where the objective fails, through both
% hosts, from each first set: f = |x - 2|^2 (+ (x1 - xn)^2 / 2 in the half-spaces, which leaves
% their answer where it is) fails (error flag, NaN) beyond the face, and the answer is its
% point nearest to (2, ..., 2):
%   half-plane    x1 + x2 <= 1.5 from 0, answer (0.75, 0.75);
%   disc          the unit disc from 0, answer (1, 1) / sqrt(2);
%   island        |x - (0.3, 0.1)| <= 0.01 around the start (0.3, 0.1);
%   half-space-n  sum(x) <= 1 in n = 3, 5, 10 variables from 0, answer (1, ..., 1) / n.
% matlabTalmir(0.5, 1e-6, 0, p) without rescaling; talmir with its defaults (StepTolerance
% 1e-6, rescaling). Columns per host: the distance of the answer from the face's best point,
% the evaluations of fun (failed ones in brackets), and how the run ended (the MEX: 'face'
% when it said the steps could not follow the face, 'failing' when it said the evaluations
% keep failing, 'unimprovable' when it could not improve the model, else 'rhoend'; talmir: its
% exit flag).
% Prints the markdown table and writes it to outputFile. Run it with make bench-faces.
  island = [0.3; 0.1] + 0.01 * [1.7; 1.9] / norm([1.7; 1.9]);
  % name, region where fun fails, start, answer, weight of (x1 - xn)^2 / 2
  problems = {
    'half-plane', @(x) x(1) + x(2) > 1.5, [0; 0], [0.75; 0.75], 0
    'disc', @(x) x' * x > 1, [0; 0], [1; 1] / sqrt(2), 0
    'island', @(x) norm(x - [0.3; 0.1]) > 0.01, [0.3; 0.1], island, 0
  };
  for n = [3, 5, 10]
    problems(end + 1, :) = {sprintf('half-space-%d', n), @(x) sum(x) > 1, zeros(n, 1), ...
                            ones(n, 1) / n, 1};
  end
  lines = {'| problem | design | MEX: off | MEX: evaluations (failed) | MEX: end | talmir: off | talmir: evaluations (failed) | talmir: exit flag |', ...
           '|---|---|---|---|---|---|---|---|'};
  for k = 1:rows(problems)
    [name, region, x0, answer, coupling] = problems{k, :};
    fun = @(x) failingBeyond(x, region, coupling);
    for design = {'full', 'n+1', '2n+1'}
      p = struct('xstart', x0, 'f', fun, 'scalingFactor', [], 'initialPoints', design{1});
      [text, xo, vo, lambdao, trace] = evalc('matlabTalmir(0.5, 1e-6, 0, p)');
      said = 'rhoend';
      if ~isempty(strfind(text, 'the steps could not follow'))
        said = 'face';
      elseif ~isempty(strfind(text, 'The evaluations keep failing'))
        said = 'failing';
      elseif ~isempty(strfind(text, 'Unable to improve the model'))
        said = 'unimprovable';
      end
      opts = struct('Display', 'off', 'InitialPoints', design{1});
      [x, fval, exitflag, output] = talmir(fun, x0, [], [], [], [], [], [], [], opts);
      lines{end + 1} = sprintf('| %s | %s | %.2g | %d (%d) | %s | %.2g | %d (%d) | %d |', name, ...
                               design{1}, norm(xo - answer), rows(trace), ...
                               sum(trace(:, end) ~= 0), said, norm(x - answer), ...
                               output.funcCount, output.failedCount, exitflag);
      printf('%s\n', lines{end});
    end
  end
  fid = fopen(outputFile, 'w');
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
end

function [f, err] = failingBeyond(x, region, coupling)
  err = region(x);
  f = sum((x - 2) .^ 2) + 0.5 * coupling * (x(1) - x(end)) ^ 2;
  if err
    f = NaN;
  end
end
