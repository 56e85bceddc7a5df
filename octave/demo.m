% demo  Three problems solved with matlabTalmir: Rosenbrock's function, a fit of three
% parameters, and a problem with bounds, a linear and three non-linear constraints; then
% Rosenbrock on a line through the fmincon-style front talmir. Needs the MEX file on the
% path; 'make demo' builds it and runs
%     addpath('<repository>/build'); demoPlotFolder = '<repository>/build';
%     run('<repository>/octave/demo.m')
% and the plot of the Rosenbrock run is saved as demoPlotFolder/demo-rosenbrock.png
% (when demoPlotFolder is set).

% The example objectives live in octave/examples and the demo runs there: from octave/
% itself, the help file matlabTalmir.m lying there would shadow the MEX file.
demoFolder = fileparts(mfilename('fullpath'));
previousFolder = cd(fullfile(demoFolder, 'examples'));
try
  %% 1. Rosenbrock's function from the classic start point (-1.2, 1).
  fprintf('\n=== Rosenbrock''s function from (-1.2, 1) ===\n\n');
  p = struct();
  p.xstart = [-1.2; 1];
  p.f = 'rosenbrock';     % the name of the .m file that computes f(x)
  p.scalingFactor = [];   % both variables have the same scale: no rescaling
  [xo, vo, lambdao, trace] = matlabTalmir(1, 1e-6, 1000, p);
  fprintf('\nsolution     x = (%.8f, %.8f)\n', xo);
  fprintf('value     f(x) = %.3e\n', vo);
  fprintf('evaluations    = %d\n', size(trace, 1));
  if exist('demoPlotFolder', 'var')
    plotFile = fullfile(demoPlotFolder, 'demo-rosenbrock.png');
    talmirPlot(trace, plotFile);
    fprintf('plot of the run: %s\n', plotFile);
  end

  %% 2. Fitting a exp(-b t) + c to measurements: three variables of different scales.
  % The measurements travel to the objective through opt; the rescaling is automatic
  % (no p.scalingFactor), which asks for rhostart <= 0.5.
  fprintf('\n=== Fit of a exp(-b t) + c, three variables ===\n\n');
  data.t = (0:0.5:10)';
  data.y = 250 * exp(-0.7 * data.t) + 12;
  q = struct();
  q.xstart = [100; 1; 0];
  q.f = @decayFit;        % a function handle works as well as a name
  [xo, vo, lambdao, trace] = matlabTalmir(0.1, 1e-7, 2000, q, data);
  fprintf('\nsolution (a, b, c) = (%.6f, %.6f, %.6f)   [data made with (250, 0.7, 12)]\n', xo);
  fprintf('sum of squares     = %.3e\n', vo);
  fprintf('evaluations        = %d (failed: %d)\n', size(trace, 1), sum(trace(:, end) ~= 0));

  %% 3. Constraints: Hock and Schittkowski's problem 43 with a box and a linear constraint
  % added. Bounds p.bl <= x <= p.bu; linear constraints p.a x >= p.b; non-linear
  % constraints c_j(x) >= 0. lambdao holds one multiplier per constraint, in the order lower
  % bounds, upper bounds, linear, non-linear: non-zero exactly at the active ones.
  fprintf('\n=== Problem 43 of Hock and Schittkowski, with bounds and a linear constraint ===\n\n');
  r = struct();
  r.xstart = [0; 0; 0; 0];
  r.f = 'hs43';
  r.bl = [-10; -10; -10; -10];
  r.bu = [10; 10; 10; 10];
  r.a = [1 1 1 1];        % x1 + x2 + x3 + x4 >= 1: inactive at the optimum (sum = 2)
  r.b = 1;
  r.nNLConstraints = 3;
  r.c = 'hs43Constraints';
  [xo, vo, lambdao, trace] = matlabTalmir(0.5, 1e-6, 2000, r);
  fprintf('\nsolution x = (%.5f, %.5f, %.5f, %.5f)   [published (0, 1, 2, -1)]\n', xo);
  fprintf('value f(x) = %.5f                        [published -44]\n', vo);
  fprintf('multipliers of the non-linear constraints = (%.4f, %.4f, %.4f)\n', lambdao(end-2:end));
  fprintf('active constraints (lambdao ~= 0): %s\n', mat2str(find(lambdao(:)' ~= 0)));
  fprintf('evaluations of f = %d\n', size(trace, 1));

  %% 4. The same Rosenbrock function through talmir, on the line x1 + x2 = 1.5.
  fprintf('\n=== talmir: Rosenbrock on the line x1 + x2 = 1.5 ===\n\n');
  [x, fval, exitflag, output] = talmir(@rosenbrock, [-1.2 1], [], [], [1 1], 1.5);
  fprintf('solution x = (%.6f, %.6f), f = %.6e, exitflag %d, %d evaluations\n', x, fval, ...
          exitflag, output.funcCount);
catch err
  cd(previousFolder);
  rethrow(err);
end
cd(previousFolder);
