function problems = hockSchittkowskiProblems()
% hockSchittkowskiProblems  Ten constrained problems of the Hock-Schittkowski collection
% with their published start points, optima x* and values f*, written in matlabTalmir's
% convention: p.bl <= x <= p.bu, p.a*x >= p.b, c_j(x) >= 0 (every "<=" of the publication
% multiplied by -1). Each element holds:
%   label, rhostart (0.1; 1 for HS21, whose start lies 3 units outside its bound),
%   p (xstart, bl, bu, a, b, nNLConstraints; no f, c or scalingFactor),
%   f(x), gradf(x) (column), c(j, x) and gradc(j, x) (column) for j = 1..nNLConstraints,
%   xOptimum, fOptimum, active (indices into lambdao: lower bounds 1..n, upper bounds
%   n+1..2n, linear 2n+1..2n+m, non-linear 2n+m+1..) and multipliers there, with
%   gradf(x*) = sum_k multipliers_k grad c_k(x*).
% HS65 and HS100 carry the published digits (7 to 10) of their optima.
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

function e = entry(label, p, f, gradf, c, gradc, xOptimum, fOptimum, active, multipliers)
  if ~isfield(p, 'nNLConstraints')
    p.nNLConstraints = 0;
  end
  rhostart = 0.1;
  if strcmp(label, 'HS21')
    rhostart = 1;
  end
  e = struct('label', label, 'rhostart', rhostart, 'p', p, 'f', f, 'gradf', gradf, 'c', c, 'gradc', gradc, ...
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
