function cases = test_plot()
% talmirPlot writes a PNG headless, for n = 2 (two panels) and other n, with failed
% evaluations and values that are not positive; bad arguments are refused.
  cases = {@plotFilesAreWrittenAsPng, @badArgumentsAreRefused};
end

function plotFilesAreWrittenAsPng()
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  p = sphereProblem(2);
  p.display = 'off';
  [xo, vo, lambdao, trace2] = matlabTalmir(1, 1e-6, 0, p);
  trace2(3, end) = 1;  % a failed evaluation to mark
  p = sphereProblem(3);
  p.display = 'off';
  [xo, vo, lambdao, trace3] = matlabTalmir(1, 1e-6, 0, p);
  trace3(:, 4) = trace3(:, 4) - 5;  % values below zero: shifted for the log scale
  traces = {trace2, trace3};
  pngMagic = uint8([137 80 78 71 13 10 26 10]);
  for i = 1:2
    file = fullfile(folder, sprintf('trace%d.png', i));
    h = talmirPlot(traces{i}, file);
    close(h);
    fid = fopen(file, 'r');
    assert(fid >= 0, 'trace %d: no file', i);
    header = fread(fid, 8, 'uint8=>uint8')';
    fclose(fid);
    assert(isequal(header, pngMagic), 'trace %d: not a PNG file', i);
  end
end

function badArgumentsAreRefused()
  assertError(@() talmirPlot([1 2]), 'talmirPlot:badTrace');
  assertError(@() talmirPlot('trace'), 'talmirPlot:badTrace');
  assertError(@() talmirPlot(zeros(3, 4), 7), 'talmirPlot:badFile');
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
