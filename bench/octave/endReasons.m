function lines = endReasons(outputFile)
% endReasons  How matlabTalmir's runs on the 53 Moré-Wild problems end: for each problem, form
% (smooth, noisy) and setting (without rescaling, rhostart 0.1 max(1, ||x0||_inf); with the
% automatic rescaling, rhostart 0.1), rhoend 1e-8 and the budget 100 (n+1) as p.maxFunEvals,
% one line with the evaluations, the best f and the reason the output function saw at the
% end ('rhoend' is exit flag 1). TALMIR_BENCH_INITIAL_POINTS sets p.initialPoints, as in
% runSolver. Prints the lines and a count per reason, and writes them to outputFile when
% one is given. A check that a change of the end of a run moves no end it should not.
  global END_REASONS_COUNT END_REASONS_REASON
  problems = moreWildProblems();
  lines = {};
  initialPoints = getenv('TALMIR_BENCH_INITIAL_POINTS');
  for noisy = [false, true]
    for k = 1:numel(problems)
      problem = problems(k);
      for automatic = [false, true]
        END_REASONS_COUNT = 0;
        END_REASONS_REASON = '';
        p = struct('xstart', problem.x0, 'f', @(x) counted(benchValue(problem, x, noisy)), ...
                   'display', 'off', 'maxFunEvals', 100 * (problem.n + 1), ...
                   'outputFcn', @recordReason);
        if ~isempty(initialPoints)
          p.initialPoints = initialPoints;
        end
        if automatic
          rhoStart = 0.1;
        else
          p.scalingFactor = [];
          rhoStart = 0.1 * max(1, norm(problem.x0, inf));
        end
        [~, value] = matlabTalmir(rhoStart, 1e-8, 0, p);
        lines{end + 1} = sprintf('%s noisy=%d auto=%d nfev=%d f=%.10g reason=%s', problem.name, ...
                                 noisy, automatic, END_REASONS_COUNT, value, END_REASONS_REASON);
      end
    end
  end
  printf('%s\n', lines{:});
  reasons = regexprep(lines, '.*reason=', '');
  [names, ~, index] = unique(reasons);
  for r = 1:numel(names)
    printf('%5d %s\n', sum(index == r), names{r});
  end
  if nargin >= 1 && ~isempty(outputFile)
    fid = fopen(outputFile, 'w');
    fprintf(fid, '%s\n', lines{:});
    fclose(fid);
  end
end

function f = counted(f)
  global END_REASONS_COUNT
  END_REASONS_COUNT = END_REASONS_COUNT + 1;
end

function stop = recordReason(x, optimValues, state)
  global END_REASONS_REASON
  stop = false;
  if strcmp(state, 'done') && isfield(optimValues, 'reason')
    END_REASONS_REASON = optimValues.reason;
  end
end
