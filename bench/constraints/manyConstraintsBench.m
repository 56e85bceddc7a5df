function manyConstraintsBench(buildDir, counts)
% manyConstraintsBench  The wall time of one run with m trivial non-linear constraints (n = 2,
% m nested discs x'x <= 1 + (J - 1) / m, the first one binding, from the origin, rhoend 1e-6,
% 40 evaluations at most) through the MEX (p.constraintsAtOnce: p.c once per point for every
% J) and through talmir (nonlcon returning m values), for each m of counts; with the distance
% of the answer from (2, 1) / sqrt(5) and the calls made.
  addpath(buildDir);
  if nargin < 2
    counts = [1e3, 1e4, 1e5, 1e6];
  end
  f = @(x) (x(1) - 2)^2 + (x(2) - 1)^2;
  answer = [2; 1] / sqrt(5);
  printf('| m | MEX s | MEX off | MEX f calls | talmir s | talmir off | funcCount | nonlconCount |\n');
  printf('|---|---|---|---|---|---|---|---|\n');
  for m = counts
    p = struct('xstart', [0; 0], 'f', f, 'nNLConstraints', m, ...
               'c', @(g, J, x) 1 + (J - 1) / m - x' * x, 'constraintsAtOnce', true, ...
               'scalingFactor', [], 'maxFunEvals', 40);
    t = tic;
    evalc('[xo, vo, lambdao, trace] = matlabTalmir(0.5, 1e-6, 0, p);');
    mexTime = toc(t);
    nonlcon = @(x) deal(x' * x - 1 - (0:m - 1)' / m, []);
    opts = struct('Display', 'off', 'MaxFunctionEvaluations', 40);
    t = tic;
    [x, fval, exitflag, output] = talmir(f, [0; 0], [], [], [], [], [], [], nonlcon, opts);
    frontTime = toc(t);
    printf('| %d | %.2f | %.1e | %d | %.2f | %.1e | %d | %d |\n', m, mexTime, ...
           norm(xo - answer), rows(trace), frontTime, norm(x - answer), output.funcCount, ...
           output.nonlconCount);
  end
end
