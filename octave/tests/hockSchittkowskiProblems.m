function problems = hockSchittkowskiProblems(which)
% hockSchittkowskiProblems  Constrained problems of the Hock-Schittkowski collection with
% their published start points, optima x* and values f*, written in matlabTalmir's
% convention: p.bl <= x <= p.bu, p.a*x >= p.b, c_j(x) >= 0 (every "<=" of the publication
% multiplied by -1).
%   hockSchittkowskiProblems() or ('original'): the ten problems the tests solve (HS1, HS5,
%     HS21, HS24, HS35, HS43, HS44, HS65, HS76, HS100);
%   hockSchittkowskiProblems('extended'): sixteen more, for the benchmark (HS11, HS12, HS18,
%     HS22, HS23, HS29, HS30, HS31, HS33, HS34, HS57, HS66, HS93, HS104, HS108, HS113);
%   hockSchittkowskiProblems('all'): both, the ten first.
% Each element holds:
%   label, extended (true for the sixteen), rhostart (0.1; 1 for HS21, whose start lies 3
%   units outside its bound),
%   p (xstart, bl, bu, a, b, nNLConstraints; no f, c or scalingFactor),
%   f(x), gradf(x) (column), c(j, x) and gradc(j, x) (column) for j = 1..nNLConstraints,
%   xOptimum, fOptimum, active (indices into lambdao: lower bounds 1..n, upper bounds
%   n+1..2n, linear 2n+1..2n+m, non-linear 2n+m+1..) and multipliers there, with
%   gradf(x*) = sum_k multipliers_k grad c_k(x*).
% HS65 and HS100 carry the published digits (7 to 10) of their optima.
  if nargin < 1
    which = 'original';
  end
  switch which
    case 'original'
      problems = originalProblems();
    case 'extended'
      problems = extendedProblems();
    case 'all'
      problems = [originalProblems(), extendedProblems()];
    otherwise
      error('hockSchittkowskiProblems: which is ''original'', ''extended'' or ''all'', not ''%s''', which);
  end
end

function problems = originalProblems()
  inf = 1.7e308;
  noC = @(j, x) 0;
  noGradC = @(j, x) zeros(size(x));
  r3 = sqrt(3);
  problems = {};

  p = struct('xstart', [-2; 1], 'bl', [-inf; -1.5], 'bu', [inf; inf]);
  problems{end + 1} = entry('HS1', p, @(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2, ...
      @(x) [-400 * x(1) * (x(2) - x(1)^2) - 2 * (1 - x(1)); 200 * (x(2) - x(1)^2)], ...
      noC, noGradC, [1; 1], 0, [], []);

  p = struct('xstart', [0; 0], 'bl', [-1.5; -3], 'bu', [4; 3]);
  problems{end + 1} = entry('HS5', p, ...
      @(x) sin(x(1) + x(2)) + (x(1) - x(2))^2 - 1.5 * x(1) + 2.5 * x(2) + 1, ...
      @(x) [cos(x(1) + x(2)) + 2 * (x(1) - x(2)) - 1.5; cos(x(1) + x(2)) - 2 * (x(1) - x(2)) + 2.5], ...
      noC, noGradC, [-pi / 3 + 0.5; -pi / 3 - 0.5], -r3 / 2 - pi / 3, [], []);

  % Start (-1, -1) violates x1 >= 2 and 10 x1 - x2 >= 10.
  p = struct('xstart', [-1; -1], 'bl', [2; -50], 'bu', [50; 50], 'a', [10, -1], 'b', 10);
  problems{end + 1} = entry('HS21', p, @(x) 0.01 * x(1)^2 + x(2)^2 - 100, ...
      @(x) [0.02 * x(1); 2 * x(2)], noC, noGradC, [2; 0], -99.96, 1, 0.04);

  p = struct('xstart', [1; 0.5], 'bl', [0; 0], 'bu', [inf; inf], ...
             'a', [1 / r3, -1; 1, r3; -1, -r3], 'b', [0; 0; -6]);
  problems{end + 1} = entry('HS24', p, @(x) ((x(1) - 3)^2 - 9) * x(2)^3 / (27 * r3), ...
      @(x) [2 * (x(1) - 3) * x(2)^3 / (27 * r3); 3 * ((x(1) - 3)^2 - 9) * x(2)^2 / (27 * r3)], ...
      noC, noGradC, [3; r3], -1, [5 7], [r3 / 2, 0.5]);

  p = struct('xstart', [0.5; 0.5; 0.5], 'bl', [0; 0; 0], 'bu', [inf; inf; inf], ...
             'a', [-1, -1, -2], 'b', -3);
  problems{end + 1} = entry('HS35', p, ...
      @(x) 9 - 8 * x(1) - 6 * x(2) - 4 * x(3) + 2 * x(1)^2 + 2 * x(2)^2 + x(3)^2 + 2 * x(1) * x(2) + 2 * x(1) * x(3), ...
      @(x) [-8 + 4 * x(1) + 2 * x(2) + 2 * x(3); -6 + 4 * x(2) + 2 * x(1); -4 + 2 * x(3) + 2 * x(1)], ...
      noC, noGradC, [4 / 3; 7 / 9; 4 / 9], 1 / 9, 7, 2 / 9);

  p = struct('xstart', [0; 0; 0; 0], 'nNLConstraints', 3);
  problems{end + 1} = entry('HS43', p, ...
      @(x) x(1)^2 + x(2)^2 + 2 * x(3)^2 + x(4)^2 - 5 * x(1) - 5 * x(2) - 21 * x(3) + 7 * x(4), ...
      @(x) [2 * x(1) - 5; 2 * x(2) - 5; 4 * x(3) - 21; 2 * x(4) + 7], ...
      @hs43c, @hs43gradc, [0; 1; 2; -1], -44, [9 11], [1, 2]);

  p = struct('xstart', [0; 0; 0; 0], 'bl', [0; 0; 0; 0], 'bu', inf * ones(4, 1), ...
             'a', [-1, -2, 0, 0; -4, -1, 0, 0; -3, -4, 0, 0; 0, 0, -2, -1; 0, 0, -1, -2; 0, 0, -1, -1], ...
             'b', [-8; -12; -12; -8; -8; -5]);
  problems{end + 1} = entry('HS44', p, ...
      @(x) x(1) - x(2) - x(3) - x(1) * x(3) + x(1) * x(4) + x(2) * x(3) - x(2) * x(4), ...
      @(x) [1 - x(3) + x(4); -1 + x(3) - x(4); -1 - x(1) + x(2); x(1) - x(2)], ...
      noC, noGradC, [0; 3; 0; 4], -15, [1 3 11 13], [8.75, 3.5, 1.25, 1.5]);

  % Start (-5, 5, 0) lies outside the box.
  x3 = 4.6204170507;
  p = struct('xstart', [-5; 5; 0], 'bl', [-4.5; -4.5; -5], 'bu', [4.5; 4.5; 5], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS65', p, ...
      @(x) (x(1) - x(2))^2 + (x(1) + x(2) - 10)^2 / 9 + (x(3) - 5)^2, ...
      @(x) [2 * (x(1) - x(2)) + 2 * (x(1) + x(2) - 10) / 9; -2 * (x(1) - x(2)) + 2 * (x(1) + x(2) - 10) / 9; 2 * (x(3) - 5)], ...
      @(j, x) 48 - x(1)^2 - x(2)^2 - x(3)^2, @(j, x) -2 * x(:), ...
      [3.650461821; 3.65046168; x3], 0.9535288567, 7, (5 - x3) / x3);

  p = struct('xstart', [0.5; 0.5; 0.5; 0.5], 'bl', [0; 0; 0; 0], 'bu', inf * ones(4, 1), ...
             'a', [-1, -2, -1, -1; -3, -1, -2, 1; 0, 1, 4, 0], 'b', [-5; -4; 1.5]);
  problems{end + 1} = entry('HS76', p, ...
      @(x) x(1)^2 + 0.5 * x(2)^2 + x(3)^2 + 0.5 * x(4)^2 - x(1) * x(3) + x(3) * x(4) - x(1) - 3 * x(2) + x(3) - x(4), ...
      @(x) [2 * x(1) - x(3) - 1; x(2) - 3; 2 * x(3) - x(1) + x(4) + 1; x(4) + x(3) - 1], ...
      noC, noGradC, [3 / 11; 23 / 11; 0; 6 / 11], -103 / 22, [3 9], [19 / 11, 5 / 11]);

  p = struct('xstart', [1; 2; 0; 4; 0; 1; 1], 'nNLConstraints', 4);
  problems{end + 1} = entry('HS100', p, ...
      @(x) (x(1) - 10)^2 + 5 * (x(2) - 12)^2 + x(3)^4 + 3 * (x(4) - 11)^2 + 10 * x(5)^6 + 7 * x(6)^2 + x(7)^4 - 4 * x(6) * x(7) - 10 * x(6) - 8 * x(7), ...
      @(x) [2 * (x(1) - 10); 10 * (x(2) - 12); 4 * x(3)^3; 6 * (x(4) - 11); 60 * x(5)^5; 14 * x(6) - 4 * x(7) - 10; 4 * x(7)^3 - 4 * x(6) - 8], ...
      @hs100c, @hs100gradc, ...
      [2.330499; 1.951372; -0.4775414; 4.365726; -0.6244870; 1.038131; 1.594227], 680.6300573, ...
      [15 18], [1.139720573, 0.3686146741]);
  problems = [problems{:}];
end

function problems = extendedProblems()
% Sixteen more problems, for the benchmark. x* and f* as published: exact where the
% optimum has a closed form (HS11, HS66: from the root of one equation in one unknown),
% otherwise the published digits (7 to 10).
  inf = 1.7e308;
  problems = {};

  % x1* is the root of 2 x1^3 + x1 - 5 = 0 (f on the curve x2 = x1^2); the start violates c.
  p = struct('xstart', [4.9; 0.1], 'nNLConstraints', 1);
  t = 1.234772825053297;
  problems{end + 1} = entry('HS11', p, @(x) (x(1) - 5)^2 + x(2)^2 - 25, ...
      @(x) [2 * (x(1) - 5); 2 * x(2)], @(j, x) x(2) - x(1)^2, @(j, x) [-2 * x(1); 1], ...
      [t; t^2], -8.498464223, 5, 2 * t^2, true);

  p = struct('xstart', [0; 0], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS12', p, @(x) 0.5 * x(1)^2 + x(2)^2 - x(1) * x(2) - 7 * x(1) - 7 * x(2), ...
      @(x) [x(1) - x(2) - 7; 2 * x(2) - x(1) - 7], @(j, x) 25 - 4 * x(1)^2 - x(2)^2, ...
      @(j, x) [-8 * x(1); -2 * x(2)], [2; 3], -30, 5, 0.5, true);

  % The start (2, 2) violates c1.
  p = struct('xstart', [2; 2], 'bl', [2; 0], 'bu', [50; 50], 'nNLConstraints', 2);
  problems{end + 1} = entry('HS18', p, @(x) 0.01 * x(1)^2 + x(2)^2, @(x) [0.02 * x(1); 2 * x(2)], ...
      cellFunction({@(x) x(1) * x(2) - 25, @(x) x(1)^2 + x(2)^2 - 25}), ...
      cellFunction({@(x) [x(2); x(1)], @(x) [2 * x(1); 2 * x(2)]}), ...
      [sqrt(250); sqrt(2.5)], 5, 5, 0.2, true);

  % The start (2, 2) violates both constraints.
  p = struct('xstart', [2; 2], 'a', [-1, -1], 'b', -2, 'nNLConstraints', 1);
  problems{end + 1} = entry('HS22', p, @(x) (x(1) - 2)^2 + (x(2) - 1)^2, ...
      @(x) [2 * (x(1) - 2); 2 * (x(2) - 1)], @(j, x) x(2) - x(1)^2, @(j, x) [-2 * x(1); 1], ...
      [1; 1], 1, [5 6], [2 / 3, 2 / 3], true);

  % The start (3, 1) violates c4.
  p = struct('xstart', [3; 1], 'bl', [-50; -50], 'bu', [50; 50], 'a', [1, 1], 'b', 1, ...
             'nNLConstraints', 4);
  problems{end + 1} = entry('HS23', p, @(x) x(1)^2 + x(2)^2, @(x) [2 * x(1); 2 * x(2)], ...
      cellFunction({@(x) x(1)^2 + x(2)^2 - 1, @(x) 9 * x(1)^2 + x(2)^2 - 9, @(x) x(1)^2 - x(2), ...
                    @(x) x(2)^2 - x(1)}), ...
      cellFunction({@(x) [2 * x(1); 2 * x(2)], @(x) [18 * x(1); 2 * x(2)], @(x) [2 * x(1); -1], ...
                    @(x) [-1; 2 * x(2)]}), ...
      [1; 1], 2, [8 9], [2, 2], true);

  % One of four optima (x2 and x3 of either sign, with x1 > 0): the one of the start's orthant.
  p = struct('xstart', [1; 1; 1], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS29', p, @(x) -x(1) * x(2) * x(3), ...
      @(x) -[x(2) * x(3); x(1) * x(3); x(1) * x(2)], @(j, x) 48 - x(1)^2 - 2 * x(2)^2 - 4 * x(3)^2, ...
      @(j, x) [-2 * x(1); -4 * x(2); -8 * x(3)], [4; 2 * sqrt(2); 2], -16 * sqrt(2), 7, ...
      sqrt(2) / 2, true);

  % At x* = (1, 0, 0) the bound x1 >= 1 and c have parallel gradients (e1 and 2 e1): the
  % multipliers are not unique; these are the least-squares ones of least norm.
  p = struct('xstart', [1; 1; 1], 'bl', [1; -10; -10], 'bu', [10; 10; 10], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS30', p, @(x) x(1)^2 + x(2)^2 + x(3)^2, @(x) 2 * x(:), ...
      @(j, x) x(1)^2 + x(2)^2 - 1, @(j, x) [2 * x(1); 2 * x(2); 0], [1; 0; 0], 1, [1 7], ...
      [0.4, 0.8], true);

  p = struct('xstart', [1; 1; 1], 'bl', [-10; 1; -10], 'bu', [10; 10; 1], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS31', p, @(x) 9 * x(1)^2 + x(2)^2 + 9 * x(3)^2, ...
      @(x) [18 * x(1); 2 * x(2); 18 * x(3)], @(j, x) x(1) * x(2) - 1, @(j, x) [x(2); x(1); 0], ...
      [1 / sqrt(3); sqrt(3); 0], 6, 7, 6, true);

  p = struct('xstart', [0; 0; 3], 'bl', [0; 0; 0], 'bu', [inf; inf; 5], 'nNLConstraints', 2);
  problems{end + 1} = entry('HS33', p, @(x) (x(1) - 1) * (x(1) - 2) * (x(1) - 3) + x(3), ...
      @(x) [3 * x(1)^2 - 12 * x(1) + 11; 0; 1], ...
      cellFunction({@(x) x(3)^2 - x(1)^2 - x(2)^2, @(x) x(1)^2 + x(2)^2 + x(3)^2 - 4}), ...
      cellFunction({@(x) [-2 * x(1); -2 * x(2); 2 * x(3)], @(x) 2 * x(:)}), ...
      [0; sqrt(2); sqrt(2)], sqrt(2) - 6, [1 7 8], [11, sqrt(2) / 8, sqrt(2) / 8], true);

  p = struct('xstart', [0; 1.05; 2.9], 'bl', [0; 0; 0], 'bu', [100; 100; 10], 'nNLConstraints', 2);
  problems{end + 1} = entry('HS34', p, @(x) -x(1), @(x) [-1; 0; 0], @exponentialChainC, ...
      @exponentialChainGradC, [log(log(10)); log(10); 10], -log(log(10)), [6 7 8], ...
      [1, 10, 1] / (10 * log(10)), true);

  % 44 observations (a_i, b_i) fitted by b = x1 + (0.49 - x1) exp(-x2 (a - 8)).
  p = struct('xstart', [0.42; 5], 'bl', [0.4; -4], 'bu', [inf; inf], 'nNLConstraints', 1);
  problems{end + 1} = entry('HS57', p, @hs57f, @hs57gradf, @(j, x) 0.49 * x(2) - x(1) * x(2) - 0.09, ...
      @(j, x) [-x(2); 0.49 - x(1)], [0.419952675; 1.284845629], 0.02845966972, 5, ...
      0.06671351247, true);

  % x2* = W(4), the root of x2 exp(x2) = 4; x1* = log(x2*), x3* = exp(x2*) = 4 / x2*.
  w = 1.202167873197044;
  p = struct('xstart', [0; 1.05; 2.9], 'bl', [0; 0; 0], 'bu', [100; 100; 10], 'nNLConstraints', 2);
  problems{end + 1} = entry('HS66', p, @(x) 0.2 * x(3) - 0.8 * x(1), @(x) [-0.8; 0; 0.2], ...
      @exponentialChainC, @exponentialChainGradC, [log(w); w; 4 / w], 0.8 / w - 0.8 * log(w), ...
      [7 8], [0.8 / w, 0.2], true);

  % The multipliers of HS93, HS104, HS108 and HS113: least squares on the active gradients
  % at the published x* (7 digits), which leave a stationarity residual below 3e-7 of
  % 1 + |grad f|. Those x* are rounded: f(x*) differs from f* by up to 6.6e-7 relative
  % (HS93) and x* lies outside an active constraint by up to 1.2e-5 (HS113).
  p = struct('xstart', [5.54; 4.4; 12.02; 11.82; 0.702; 0.852], 'bl', zeros(6, 1), ...
             'bu', inf * ones(6, 1), 'nNLConstraints', 2);
  problems{end + 1} = entry('HS93', p, @hs93f, @hs93gradf, @hs93c, @hs93gradc, ...
      [5.332666; 4.656744; 10.43299; 12.08230; 0.7526074; 0.8786508], 135.075961, [13 14], ...
      [71.45945316, 62.15212307], true);

  p = struct('xstart', [6; 3; 0.4; 0.2; 6; 6; 1; 0.5], 'bl', 0.1 * ones(8, 1), ...
             'bu', 10 * ones(8, 1), 'nNLConstraints', 6);
  problems{end + 1} = entry('HS104', p, @hs104f, @hs104gradf, @hs104c, @hs104gradc, ...
      [6.465114; 2.232709; 0.6673975; 0.5957564; 5.932676; 5.527235; 1.013322; 0.4006682], ...
      3.9511634396, [17 18 19 20], [2.359689664, 6.205502736, 0.9276199398, 0.847201175], ...
      true);

  % A figure of diameter 1 (its corners (x1, x2), (x3, x4), (x5, x6), (x7, x8), (0, x9)) of
  % largest area. x* is not isolated and x9 >= 0, c11 and c12 are active at it with zero
  % multipliers; the six listed carry 1/(4 sqrt 3) each, to the digits of x*.
  p = struct('xstart', ones(9, 1), 'bl', [-inf * ones(8, 1); 0], 'bu', inf * ones(9, 1), ...
             'nNLConstraints', 13);
  problems{end + 1} = entry('HS108', p, @hs108f, @hs108gradf, @hs108c, @hs108gradc, ...
      [0.8841292; 0.4672425; 0.03742076; 0.9992996; 0.8841292; 0.4672425; 0.03742076; 0.9992996; 0], ...
      -0.8660254038, [19 21 22 24 25 27], ...
      [0.1443375604, 0.1443375626, 0.1443375626, 0.1443375788, 0.1443375788, 0.1443375604], true);

  p = struct('xstart', [2; 3; 5; 5; 1; 2; 7; 3; 6; 10], ...
             'a', [-4, -5, 0, 0, 0, 0, 3, -9, 0, 0; -10, 8, 0, 0, 0, 0, 17, -2, 0, 0; ...
                   8, -2, 0, 0, 0, 0, 0, 0, -5, 2], 'b', [-105; 0; -12], 'nNLConstraints', 5);
  problems{end + 1} = entry('HS113', p, @hs113f, @hs113gradf, @hs113c, @hs113gradc, ...
      [2.171996; 2.363683; 8.773926; 5.095984; 0.9906548; 1.430574; 1.321644; 9.828726; 8.280092; ...
       8.375927], 24.3062091, [21 22 23 24 25 27], ...
      [1.716532883, 0.47452008, 1.375926458, 0.02054549699, 0.3120286137, 0.2870493158], true);
  problems = [problems{:}];
end

function c = cellFunction(functions)
% c(j, x) = functions{j}(x): one handle per constraint.
  c = @(j, x) functions{j}(x);
end

function v = exponentialChainC(j, x)
% HS34 and HS66: x2 >= exp(x1), x3 >= exp(x2).
  v = x(j + 1) - exp(x(j));
end

function g = exponentialChainGradC(j, x)
  g = zeros(3, 1);
  g(j) = -exp(x(j));
  g(j + 1) = 1;
end

function [a, b] = hs57Data()
  a = [8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16, 16, 18, 18, 20, 20, 20, 22, ...
       22, 22, 24, 24, 24, 26, 26, 26, 28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42]';
  b = [0.49, 0.49, 0.48, 0.47, 0.48, 0.47, 0.46, 0.46, 0.45, 0.43, 0.45, 0.43, 0.43, 0.44, ...
       0.43, 0.43, 0.46, 0.45, 0.42, 0.42, 0.43, 0.41, 0.41, 0.40, 0.42, 0.40, 0.40, 0.41, ...
       0.40, 0.41, 0.41, 0.40, 0.40, 0.40, 0.38, 0.41, 0.40, 0.40, 0.41, 0.38, 0.40, 0.40, ...
       0.39, 0.39]';
end

function v = hs57f(x)
% sum_i r_i^2, r_i = b_i - x1 - (0.49 - x1) exp(-x2 (a_i - 8)).
  [a, b] = hs57Data();
  r = b - x(1) - (0.49 - x(1)) * exp(-x(2) * (a - 8));
  v = r' * r;
end

function g = hs57gradf(x)
  [a, b] = hs57Data();
  e = exp(-x(2) * (a - 8));
  r = b - x(1) - (0.49 - x(1)) * e;
  g = 2 * [r' * (e - 1); r' * ((0.49 - x(1)) * (a - 8) .* e)];
end

function [s, t, u, w] = hs93Terms(x)
% f = (0.0204 + 0.0607 x5^2) u + (0.0187 + 0.0437 x6^2) w with u = x1 x4 s, w = x2 x3 t,
% s = x1 + x2 + x3, t = x1 + 1.57 x2 + x4.
  s = x(1) + x(2) + x(3);
  t = x(1) + 1.57 * x(2) + x(4);
  u = x(1) * x(4) * s;
  w = x(2) * x(3) * t;
end

function [du, dw] = hs93TermGradients(x)
% Gradients of u and w over (x1, x2, x3, x4).
  [s, t] = hs93Terms(x);
  du = [x(4) * s + x(1) * x(4); x(1) * x(4); x(1) * x(4); x(1) * s];
  dw = [x(2) * x(3); x(3) * t + 1.57 * x(2) * x(3); x(2) * t; x(2) * x(3)];
end

function v = hs93f(x)
  [s, t, u, w] = hs93Terms(x);
  v = (0.0204 + 0.0607 * x(5)^2) * u + (0.0187 + 0.0437 * x(6)^2) * w;
end

function g = hs93gradf(x)
  [s, t, u, w] = hs93Terms(x);
  [du, dw] = hs93TermGradients(x);
  g = [(0.0204 + 0.0607 * x(5)^2) * du + (0.0187 + 0.0437 * x(6)^2) * dw; ...
       2 * 0.0607 * x(5) * u; 2 * 0.0437 * x(6) * w];
end

function v = hs93c(j, x)
  [s, t, u, w] = hs93Terms(x);
  if j == 1
    v = 0.001 * prod(x(1:6)) - 2.07;
  else
    v = 1 - 0.00062 * x(5)^2 * u - 0.00058 * x(6)^2 * w;
  end
end

function g = hs93gradc(j, x)
  if j == 1
    g = zeros(6, 1);
    for i = 1:6
      g(i) = 0.001 * prod(x([1:i - 1, i + 1:6]));
    end
  else
    [s, t, u, w] = hs93Terms(x);
    [du, dw] = hs93TermGradients(x);
    g = [-0.00062 * x(5)^2 * du - 0.00058 * x(6)^2 * dw; -2 * 0.00062 * x(5) * u; ...
         -2 * 0.00058 * x(6) * w];
  end
end

function v = hs104f(x)
  v = 0.4 * x(1)^0.67 * x(7)^-0.67 + 0.4 * x(2)^0.67 * x(8)^-0.67 + 10 - x(1) - x(2);
end

function g = hs104gradf(x)
  g = zeros(8, 1);
  g(1) = 0.268 * x(1)^-0.33 * x(7)^-0.67 - 1;
  g(2) = 0.268 * x(2)^-0.33 * x(8)^-0.67 - 1;
  g(7) = -0.268 * x(1)^0.67 * x(7)^-1.67;
  g(8) = -0.268 * x(2)^0.67 * x(8)^-1.67;
end

function v = hs104c(j, x)
% c5 and c6 hold f between 0.1 and 4.2.
  switch j
    case 1
      v = 1 - 0.0588 * x(5) * x(7) - 0.1 * x(1);
    case 2
      v = 1 - 0.0588 * x(6) * x(8) - 0.1 * x(1) - 0.1 * x(2);
    case 3
      v = 1 - 4 * x(3) / x(5) - 2 * x(3)^-0.71 / x(5) - 0.0588 * x(3)^-1.3 * x(7);
    case 4
      v = 1 - 4 * x(4) / x(6) - 2 * x(4)^-0.71 / x(6) - 0.0588 * x(4)^-1.3 * x(8);
    case 5
      v = hs104f(x) - 0.1;
    otherwise
      v = 4.2 - hs104f(x);
  end
end

function g = hs104gradc(j, x)
  g = zeros(8, 1);
  switch j
    case 1
      g([1 5 7]) = [-0.1; -0.0588 * x(7); -0.0588 * x(5)];
    case 2
      g([1 2 6 8]) = [-0.1; -0.1; -0.0588 * x(8); -0.0588 * x(6)];
    case {3, 4}
      % c = 1 - 4 y / z - 2 y^-0.71 / z - 0.0588 y^-1.3 w with (y, z, w) = (x3, x5, x7) or
      % (x4, x6, x8).
      k = [3 5 7] + (j - 3);
      y = x(k(1));
      z = x(k(2));
      w = x(k(3));
      g(k) = [-4 / z + 1.42 * y^-1.71 / z + 0.07644 * y^-2.3 * w; ...
              4 * y / z^2 + 2 * y^-0.71 / z^2; -0.0588 * y^-1.3];
    case 5
      g = hs104gradf(x);
    otherwise
      g = -hs104gradf(x);
  end
end

function v = hs108f(x)
  v = -0.5 * (x(1) * x(4) - x(2) * x(3) + x(3) * x(9) - x(5) * x(9) + x(5) * x(8) - x(6) * x(7));
end

function g = hs108gradf(x)
  g = -0.5 * [x(4); -x(3); x(9) - x(2); x(1); x(8) - x(9); -x(7); -x(6); x(5); x(3) - x(5)];
end

function v = hs108c(j, x)
  switch j
    case 1
      v = 1 - x(3)^2 - x(4)^2;
    case 2
      v = 1 - x(9)^2;
    case 3
      v = 1 - x(5)^2 - x(6)^2;
    case 4
      v = 1 - x(1)^2 - (x(2) - x(9))^2;
    case 5
      v = 1 - (x(1) - x(5))^2 - (x(2) - x(6))^2;
    case 6
      v = 1 - (x(1) - x(7))^2 - (x(2) - x(8))^2;
    case 7
      v = 1 - (x(3) - x(5))^2 - (x(4) - x(6))^2;
    case 8
      v = 1 - (x(3) - x(7))^2 - (x(4) - x(8))^2;
    case 9
      v = 1 - x(7)^2 - (x(8) - x(9))^2;
    case 10
      v = x(1) * x(4) - x(2) * x(3);
    case 11
      v = x(3) * x(9);
    case 12
      v = -x(5) * x(9);
    otherwise
      v = x(5) * x(8) - x(6) * x(7);
  end
end

function g = hs108gradc(j, x)
  g = zeros(9, 1);
  switch j
    case 1
      g([3 4]) = -2 * x([3 4]);
    case 2
      g(9) = -2 * x(9);
    case 3
      g([5 6]) = -2 * x([5 6]);
    case 4
      g([1 2 9]) = [-2 * x(1); -2 * (x(2) - x(9)); 2 * (x(2) - x(9))];
    case {5, 6, 7, 8}
      % 1 - (x_i - x_k)^2 - (x_{i+1} - x_{k+1})^2.
      pairs = [1 5; 1 7; 3 5; 3 7];
      i = pairs(j - 4, 1);
      k = pairs(j - 4, 2);
      d = x([i, i + 1]) - x([k, k + 1]);
      g([i, i + 1]) = -2 * d;
      g([k, k + 1]) = 2 * d;
    case 9
      g([7 8 9]) = [-2 * x(7); -2 * (x(8) - x(9)); 2 * (x(8) - x(9))];
    case 10
      g(1:4) = [x(4); -x(3); -x(2); x(1)];
    case 11
      g([3 9]) = [x(9); x(3)];
    case 12
      g([5 9]) = [-x(9); -x(5)];
    otherwise
      g(5:8) = [x(8); -x(7); -x(6); x(5)];
  end
end

function v = hs113f(x)
  v = x(1)^2 + x(2)^2 + x(1) * x(2) - 14 * x(1) - 16 * x(2) + (x(3) - 10)^2 + 4 * (x(4) - 5)^2 ...
      + (x(5) - 3)^2 + 2 * (x(6) - 1)^2 + 5 * x(7)^2 + 7 * (x(8) - 11)^2 + 2 * (x(9) - 10)^2 ...
      + (x(10) - 7)^2 + 45;
end

function g = hs113gradf(x)
  g = [2 * x(1) + x(2) - 14; 2 * x(2) + x(1) - 16; 2 * (x(3) - 10); 8 * (x(4) - 5); ...
       2 * (x(5) - 3); 4 * (x(6) - 1); 10 * x(7); 14 * (x(8) - 11); 4 * (x(9) - 10); ...
       2 * (x(10) - 7)];
end

function v = hs113c(j, x)
  switch j
    case 1
      v = -3 * (x(1) - 2)^2 - 4 * (x(2) - 3)^2 - 2 * x(3)^2 + 7 * x(4) + 120;
    case 2
      v = -5 * x(1)^2 - 8 * x(2) - (x(3) - 6)^2 + 2 * x(4) + 40;
    case 3
      v = -0.5 * (x(1) - 8)^2 - 2 * (x(2) - 4)^2 - 3 * x(5)^2 + x(6) + 30;
    case 4
      v = -x(1)^2 - 2 * (x(2) - 2)^2 + 2 * x(1) * x(2) - 14 * x(5) + 6 * x(6);
    otherwise
      v = 3 * x(1) - 6 * x(2) - 12 * (x(9) - 8)^2 + 7 * x(10);
  end
end

function g = hs113gradc(j, x)
  g = zeros(10, 1);
  switch j
    case 1
      g(1:4) = [-6 * (x(1) - 2); -8 * (x(2) - 3); -4 * x(3); 7];
    case 2
      g(1:4) = [-10 * x(1); -8; -2 * (x(3) - 6); 2];
    case 3
      g([1 2 5 6]) = [-(x(1) - 8); -4 * (x(2) - 4); -6 * x(5); 1];
    case 4
      g([1 2 5 6]) = [-2 * x(1) + 2 * x(2); -4 * (x(2) - 2) + 2 * x(1); -14; 6];
    otherwise
      g([1 2 9 10]) = [3; -6; -24 * (x(9) - 8); 7];
  end
end

function e = entry(label, p, f, gradf, c, gradc, xOptimum, fOptimum, active, multipliers, extended)
  if ~isfield(p, 'nNLConstraints')
    p.nNLConstraints = 0;
  end
  rhostart = 0.1;
  if strcmp(label, 'HS21')
    rhostart = 1;
  end
  if nargin < 11
    extended = false;
  end
  e = struct('label', label, 'extended', extended, 'rhostart', rhostart, 'p', p, 'f', f, 'gradf', gradf, 'c', c, 'gradc', gradc, ...
             'xOptimum', xOptimum, 'fOptimum', fOptimum, 'active', active, ...
             'multipliers', multipliers);
end

function v = hs43c(j, x)
  switch j
    case 1
      v = 8 - x(1)^2 - x(2)^2 - x(3)^2 - x(4)^2 - x(1) + x(2) - x(3) + x(4);
    case 2
      v = 10 - x(1)^2 - 2 * x(2)^2 - x(3)^2 - 2 * x(4)^2 + x(1) + x(4);
    otherwise
      v = 5 - 2 * x(1)^2 - x(2)^2 - x(3)^2 - 2 * x(1) + x(2) + x(4);
  end
end

function g = hs43gradc(j, x)
  switch j
    case 1
      g = [-2 * x(1) - 1; -2 * x(2) + 1; -2 * x(3) - 1; -2 * x(4) + 1];
    case 2
      g = [-2 * x(1) + 1; -4 * x(2); -2 * x(3); -4 * x(4) + 1];
    otherwise
      g = [-4 * x(1) - 2; -2 * x(2) + 1; -2 * x(3); 1];
  end
end

function v = hs100c(j, x)
  switch j
    case 1
      v = 127 - 2 * x(1)^2 - 3 * x(2)^4 - x(3) - 4 * x(4)^2 - 5 * x(5);
    case 2
      v = 282 - 7 * x(1) - 3 * x(2) - 10 * x(3)^2 - x(4) + x(5);
    case 3
      v = 196 - 23 * x(1) - x(2)^2 - 6 * x(6)^2 + 8 * x(7);
    otherwise
      v = -4 * x(1)^2 - x(2)^2 + 3 * x(1) * x(2) - 2 * x(3)^2 - 5 * x(6) + 11 * x(7);
  end
end

function g = hs100gradc(j, x)
  switch j
    case 1
      g = [-4 * x(1); -12 * x(2)^3; -1; -8 * x(4); -5; 0; 0];
    case 2
      g = [-7; -3; -20 * x(3); -1; 1; 0; 0];
    case 3
      g = [-23; -2 * x(2); 0; 0; 0; -12 * x(6); 8];
    otherwise
      g = [-8 * x(1) + 3 * x(2); -2 * x(2) + 3 * x(1); -4 * x(3); 0; 0; -5; 11];
  end
end
