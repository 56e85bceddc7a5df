function h = talmirPlot(trace, file)
%TALMIRPLOT  Plots the trace of a run of matlabTalmir or talmir.
%
%   talmirPlot(trace)          plots into a new figure
%   talmirPlot(trace, file)    also saves the figure as a PNG image to file
%   h = talmirPlot(...)        returns the figure handle
%
%   trace is the fourth output of matlabTalmir (or output.trace of talmir): one line per
%   evaluation, [x', f, error flag]. The first panel shows the best value found so far
%   against the evaluation count, on a logarithmic scale (of f - min f + a small offset
%   when some values are not positive), with the failed evaluations marked by red crosses
%   at the evaluation count where they happened. For two variables, a second panel shows
%   the points evaluated, the path of the successive best points and the final one.
%   Works without a display: the figure is then invisible and only saved.

  if nargin < 1 || ~isnumeric(trace) || ~isreal(trace) || ndims(trace) ~= 2 || size(trace, 2) < 3
    error('talmirPlot:badTrace', 'talmirPlot: trace must be the n+2 column trace of a run.');
  end
  if nargin >= 2 && ~(ischar(file) && isrow(file))
    error('talmirPlot:badFile', 'talmirPlot: file must be a file name.');
  end
  n = size(trace, 2) - 2;
  f = trace(:, n + 1);
  failed = trace(:, n + 2) ~= 0 | ~isfinite(f);
  count = (1:size(trace, 1))';

  % Best value so far over the successful evaluations.
  g = f;
  g(failed) = Inf;
  best = cummin(g);
  shown = isfinite(best);
  low = min(best(shown));
  offset = 0;
  if ~isempty(low) && low <= 0
    % Shifted so that the log scale can show it: f - min f + 1e-3 (1 + |min f|).
    offset = -low + 1e-3 * (1 + abs(low));
  end

  % Headless Octave draws with gnuplot, which warns that it is discouraged on every figure.
  previous = warning('off', 'Octave:gnuplot-graphics');
  restoreWarning = onCleanup(@() warning(previous));
  visible = 'on';
  if nargin >= 2 || isempty(getenv('DISPLAY'))
    visible = 'off';
  end
  h = figure('visible', visible);
  panels = 1 + (n == 2);
  subplot(1, panels, 1);
  semilogy(count(shown), best(shown) + offset, 'b-', 'linewidth', 1.5);
  hold on;
  if any(failed)
    top = max([best(shown) + offset; 1]);
    semilogy(count(failed), top * ones(sum(failed), 1), 'rx', 'markersize', 8);
  end
  hold off;
  grid on;
  xlabel('evaluations');
  if offset == 0
    ylabel('best f');
  else
    ylabel(sprintf('best f + %.3g', offset));
  end
  title('best value found');

  if n == 2
    subplot(1, 2, 2);
    ok = ~failed;
    plot(trace(ok, 1), trace(ok, 2), '.', 'color', [0.6 0.6 0.6]);
    hold on;
    improving = find(ok & [true; diff(best) < 0] & isfinite(best));
    plot(trace(improving, 1), trace(improving, 2), 'b-o', 'markersize', 3);
    if any(failed)
      plot(trace(failed, 1), trace(failed, 2), 'rx');
    end
    if ~isempty(improving)
      plot(trace(improving(end), 1), trace(improving(end), 2), 'k*', 'markersize', 10);
    end
    hold off;
    grid on;
    xlabel('x_1');
    ylabel('x_2');
    title('path of the best point');
  end

  if nargin >= 2
    print(h, file, '-dpng');
  end
  if nargout == 0
    clear h;
  end
end
