function plotProfiles(outDir, results)
% plotProfiles  Draws the data profiles of runBench, one PNG per form and tau
% (data-profile-<form>-tau<tau>.png): for every solver, the fraction of problems solved
% against alpha, the budget in simplex gradients (evaluations / (n + 1)), from 0 to the full
% budget, with the legend in the top left corner, where profiles do not go. The profile of
% a solver is a staircase that rises by 1 / (number of problems) at each
% alpha_p = t_p / (n_p + 1) of a problem it solves. Printed with the gnuplot toolkit on
% invisible figures, which needs no display.
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  simplexGradients = [results.problems.n]' + 1;
  nProblems = numel(results.problems);
  % One colour per solver, the two matlabTalmir settings in blues.
  colors = [0 0.3 0.8; 0.3 0.7 1; 0.85 0.2 0.1; 0.95 0.6 0.1; 0.3 0.65 0.2; 0.6 0.2 0.6; ...
            0.35 0.35 0.35];
  for f = 1:numel(results.forms)
    for t = 1:numel(results.taus)
      h = figure('visible', 'off');
      hold on;
      for s = 1:numel(results.solvers)
        alphaSolved = sort(results.evaluationsToSolve(:, s, f, t) ./ simplexGradients);
        alphaSolved = alphaSolved(isfinite(alphaSolved));
        x = [0; alphaSolved; results.budgetFactor];
        y = [0; (1:numel(alphaSolved))' / nProblems; numel(alphaSolved) / nProblems];
        stairs(x, y, '-', 'linewidth', 2, 'color', colors(1 + mod(s - 1, rows(colors)), :));
      end
      hold off;
      axis([0, results.budgetFactor, 0, 1]);
      grid on;
      xlabel('alpha: evaluations / (n + 1)');
      ylabel('fraction solved');
      title(sprintf('%s form, tau = %.0e, %d problems', results.forms{f}, ...
                    results.taus(t), nProblems));
      legend(results.solvers, 'location', 'northwest');
      legend('boxoff');
      print(h, fullfile(outDir, sprintf('data-profile-%s-tau%.0e.png', results.forms{f}, ...
                                        results.taus(t))), '-dpngcairo', '-S900,600', '-F:8');
      close(h);
    end
  end
end
