function F = moreWildResiduals(fn, x, m)
% moreWildResiduals  The m residuals F_i(x) of least-squares function fn (1..22) of the
% More-Wild benchmark set, so that f(x) = sum(F.^2). Functions 1-18 are the More-Garbow-
% Hillstrom test functions (linear full rank, linear rank 1, linear rank 1 with zero columns
% and rows, Rosenbrock, helical valley, Powell singular, Freudenstein-Roth, Bard,
% Kowalik-Osborne, Meyer, Watson, Box 3-D, Jennrich-Sampson, Brown-Dennis, Chebyquad, Brown
% almost-linear, Osborne 1, Osborne 2); 19-22 are bdqrtic, cube, Mancino and heart8ls from
% the CUTE collection. Written from the published formulas; moreWildProblems checks every
% f(x0) against the published table.
  x = x(:);
  n = numel(x);
  switch fn
    case 1  % linear, full rank: F_i = x_i - (2/m) sum x - 1 (i <= n), -(2/m) sum x - 1 (i > n)
      s = 2 * sum(x) / m;
      F = -s - 1 + [x; zeros(m - n, 1)];
    case 2  % linear, rank 1: F_i = i (sum_j j x_j) - 1
      F = (1:m)' * ((1:n) * x) - 1;
    case 3  % linear, rank 1, zero columns and rows: F_1 = F_m = -1,
            % F_i = (i - 1) sum_{j=2}^{n-1} j x_j - 1 otherwise
      s = (2:n-1) * x(2:n-1);
      F = (0:m-1)' * s - 1;
      F(m) = -1;
    case 4  % Rosenbrock
      F = [10 * (x(2) - x(1)^2); 1 - x(1)];
    case 5  % helical valley: theta = atan(x2/x1)/(2 pi), plus 1/2 when x1 < 0
      if x(1) > 0
        theta = atan(x(2) / x(1)) / (2 * pi);
      elseif x(1) < 0
        theta = atan(x(2) / x(1)) / (2 * pi) + 0.5;
      else
        theta = 0.25 * sign(x(2));
      end
      F = [10 * (x(3) - 10 * theta); 10 * (sqrt(x(1)^2 + x(2)^2) - 1); x(3)];
    case 6  % Powell singular
      F = [x(1) + 10 * x(2); sqrt(5) * (x(3) - x(4)); (x(2) - 2 * x(3))^2; ...
           sqrt(10) * (x(1) - x(4))^2];
    case 7  % Freudenstein-Roth
      F = [-13 + x(1) + ((5 - x(2)) * x(2) - 2) * x(2); ...
           -29 + x(1) + ((x(2) + 1) * x(2) - 14) * x(2)];
    case 8  % Bard: F_i = y_i - (x1 + u_i / (v_i x2 + w_i x3)), u = i, v = 16 - i, w = min(u, v)
      y = [0.14 0.18 0.22 0.25 0.29 0.32 0.35 0.39 0.37 0.58 0.73 0.96 1.34 2.10 4.39]';
      u = (1:15)';
      v = 16 - u;
      w = min(u, v);
      F = y - (x(1) + u ./ (v * x(2) + w * x(3)));
    case 9  % Kowalik-Osborne: F_i = y_i - x1 (u_i^2 + u_i x2) / (u_i^2 + u_i x3 + x4)
      y = [0.1957 0.1947 0.1735 0.1600 0.0844 0.0627 0.0456 0.0342 0.0323 0.0235 0.0246]';
      u = [4 2 1 0.5 0.25 0.167 0.125 0.1 0.0833 0.0714 0.0625]';
      F = y - x(1) * (u.^2 + u * x(2)) ./ (u.^2 + u * x(3) + x(4));
    case 10  % Meyer: F_i = x1 exp(x2 / (t_i + x3)) - y_i, t_i = 45 + 5 i
      y = [34780 28610 23650 19630 16370 13720 11540 9744 8261 7030 6005 5147 4427 3820 ...
           3307 2872]';
      t = 45 + 5 * (1:16)';
      F = x(1) * exp(x(2) ./ (t + x(3))) - y;
    case 11  % Watson: t_i = i/29; F_i = sum_{j=2}^n (j-1) x_j t^(j-2) - (sum_j x_j t^(j-1))^2 - 1
             % for i = 1..29, F_30 = x1, F_31 = x2 - x1^2 - 1
      t = (1:29)' / 29;
      powers = t .^ (0:n-1);  % powers(i, j) = t_i^(j-1)
      derivative = powers(:, 1:n-1) * ((1:n-1)' .* x(2:n));
      F = [derivative - (powers * x).^2 - 1; x(1); x(2) - x(1)^2 - 1];
    case 12  % Box three-dimensional: t_i = i/10
      t = (1:m)' / 10;
      F = exp(-t * x(1)) - exp(-t * x(2)) - x(3) * (exp(-t) - exp(-10 * t));
    case 13  % Jennrich-Sampson: F_i = 2 + 2 i - (exp(i x1) + exp(i x2))
      i = (1:m)';
      F = 2 + 2 * i - (exp(i * x(1)) + exp(i * x(2)));
    case 14  % Brown-Dennis: t_i = i/5
      t = (1:m)' / 5;
      F = (x(1) + t * x(2) - exp(t)).^2 + (x(3) + x(4) * sin(t) - cos(t)).^2;
    case 15  % Chebyquad: F_i = mean_j T_i(2 x_j - 1) - integral_0^1 T_i(2 t - 1) dt
      y = 2 * x' - 1;
      previous = ones(1, n);
      current = y;
      F = zeros(m, 1);
      for i = 1:m
        if mod(i, 2) == 0
          integral = -1 / (i^2 - 1);
        else
          integral = 0;
        end
        F(i) = mean(current) - integral;
        [previous, current] = deal(current, 2 * y .* current - previous);
      end
    case 16  % Brown almost-linear: F_i = x_i + sum x - (n + 1) (i < n), F_n = prod x - 1
      F = [x(1:n-1) + sum(x) - (n + 1); prod(x) - 1];
    case 17  % Osborne 1: t_i = 10 (i - 1)
      y = [0.844 0.908 0.932 0.936 0.925 0.908 0.881 0.850 0.818 0.784 0.751 0.718 0.685 ...
           0.658 0.628 0.603 0.580 0.558 0.538 0.522 0.506 0.490 0.478 0.467 0.457 0.448 ...
           0.438 0.431 0.424 0.420 0.414 0.411 0.406]';
      t = 10 * (0:32)';
      F = y - (x(1) + x(2) * exp(-t * x(4)) + x(3) * exp(-t * x(5)));
    case 18  % Osborne 2: t_i = (i - 1)/10
      y = [1.366 1.191 1.112 1.013 0.991 0.885 0.831 0.847 0.786 0.725 0.746 0.679 0.608 ...
           0.655 0.616 0.606 0.602 0.626 0.651 0.724 0.649 0.649 0.694 0.644 0.624 0.661 ...
           0.612 0.558 0.533 0.495 0.500 0.423 0.395 0.375 0.372 0.391 0.396 0.405 0.428 ...
           0.429 0.523 0.562 0.607 0.653 0.672 0.708 0.633 0.668 0.645 0.632 0.591 0.559 ...
           0.597 0.625 0.739 0.710 0.729 0.720 0.636 0.581 0.428 0.292 0.162 0.098 0.054]';
      t = (0:64)' / 10;
      F = y - (x(1) * exp(-t * x(5)) + x(2) * exp(-(t - x(9)).^2 * x(6)) ...
               + x(3) * exp(-(t - x(10)).^2 * x(7)) + x(4) * exp(-(t - x(11)).^2 * x(8)));
    case 19  % bdqrtic: F_i = 3 - 4 x_i, F_{n-4+i} = x_i^2 + 2 x_{i+1}^2 + 3 x_{i+2}^2
             % + 4 x_{i+3}^2 + 5 x_n^2, i = 1..n-4
      i = (1:n-4)';
      x2 = x.^2;
      F = [3 - 4 * x(i); x2(i) + 2 * x2(i + 1) + 3 * x2(i + 2) + 4 * x2(i + 3) + 5 * x2(n)];
    case 20  % cube: F_1 = x1 - 1, F_i = 10 (x_i - x_{i-1}^3)
      F = [x(1) - 1; 10 * (x(2:n) - x(1:n-1).^3)];
    case 21  % Mancino: F_i = 1400 x_i + (i - 50)^3 + sum_{j=1}^n v_ij (sin^5(log v_ij)
             % + cos^5(log v_ij)), v_ij = sqrt(x_i^2 + i/j)
      i = (1:n)';
      v = sqrt(x.^2 + i ./ (1:n));
      logV = log(v);
      F = 1400 * x + (i - 50).^3 + sum(v .* (sin(logV).^5 + cos(logV).^5), 2);
    case 22  % heart8ls: the dipole model of the heart, 8 equations
      a = x(1); b = x(2); c = x(3); d = x(4); t = x(5); u = x(6); v = x(7); w = x(8);
      F = [a + b + 0.69
           c + d + 0.044
           t * a + u * b - v * c - w * d + 1.57
           v * a + w * b + t * c + u * d + 1.31
           a * (t^2 - v^2) - 2 * c * t * v + b * (u^2 - w^2) - 2 * d * u * w + 2.65
           c * (t^2 - v^2) + 2 * a * t * v + d * (u^2 - w^2) + 2 * b * u * w - 2.0
           a * t * (t^2 - 3 * v^2) + c * v * (v^2 - 3 * t^2) ...
             + b * u * (u^2 - 3 * w^2) + d * w * (w^2 - 3 * u^2) + 12.6
           c * t * (t^2 - 3 * v^2) - a * v * (v^2 - 3 * t^2) ...
             + d * u * (u^2 - 3 * w^2) - b * w * (w^2 - 3 * u^2) - 9.48];
    otherwise
      error('moreWildResiduals: no function %d (1..22)', fn);
  end
end
