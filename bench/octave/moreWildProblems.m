function problems = moreWildProblems()
% moreWildProblems  The 53 problems of the More-Wild benchmark set of derivative-free
% solvers: 22 least-squares functions (moreWildResiduals) in n = 2 to 12 variables, each
% started at 10^s times the function's standard start point. Returns a struct array with
% fields number, name, fn, n, m, s, x0 and fx0 (the published f(x0) = sum F_i(x0)^2, to
% 6 significant digits, that the harness test checks the functions against).
  % number, name, function, n, m, s, published f(x0)
  table = {
     1, 'linfull-9',         1,  9, 45, 0, 7.200000e+01
     2, 'linfull-9-x10',     1,  9, 45, 1, 1.125000e+03
     3, 'linrank1-7',        2,  7, 35, 0, 1.165420e+07
     4, 'linrank1-7-x10',    2,  7, 35, 1, 1.168591e+09
     5, 'linrank1z-7',       3,  7, 35, 0, 4.989195e+06
     6, 'linrank1z-7-x10',   3,  7, 35, 1, 5.009356e+08
     7, 'rosenbrock-2',      4,  2,  2, 0, 2.420000e+01
     8, 'rosenbrock-2-x10',  4,  2,  2, 1, 1.795769e+06
     9, 'helical-3',         5,  3,  3, 0, 2.500000e+03
    10, 'helical-3-x10',     5,  3,  3, 1, 1.060000e+04
    11, 'powellsg-4',        6,  4,  4, 0, 2.150000e+02
    12, 'powellsg-4-x10',    6,  4,  4, 1, 1.615400e+06
    13, 'freudroth-2',       7,  2,  2, 0, 4.005000e+02
    14, 'freudroth-2-x10',   7,  2,  2, 1, 1.545754e+08
    15, 'bard-3',            8,  3, 15, 0, 4.168170e+01
    16, 'bard-3-x10',        8,  3, 15, 1, 1.306234e+03
    17, 'kowosb-4',          9,  4, 11, 0, 5.313172e-03
    18, 'meyer-3',          10,  3, 16, 0, 1.693608e+09
    19, 'watson-6',         11,  6, 31, 0, 1.643083e+01
    20, 'watson-6-x10',     11,  6, 31, 1, 2.323367e+06
    21, 'watson-9',         11,  9, 31, 0, 2.690417e+01
    22, 'watson-9-x10',     11,  9, 31, 1, 8.158877e+06
    23, 'watson-12',        11, 12, 31, 0, 7.367821e+01
    24, 'watson-12-x10',    11, 12, 31, 1, 2.059384e+07
    25, 'box3-3',           12,  3, 10, 0, 1.031154e+03
    26, 'jensam-2',         13,  2, 10, 0, 4.171306e+03
    27, 'brownden-4',       14,  4, 20, 0, 7.926693e+06
    28, 'brownden-4-x10',   14,  4, 20, 1, 3.081064e+11
    29, 'chebyquad-6',      15,  6,  6, 0, 4.642817e-02
    30, 'chebyquad-7',      15,  7,  7, 0, 3.377064e-02
    31, 'chebyquad-8',      15,  8,  8, 0, 3.861770e-02
    32, 'chebyquad-9',      15,  9,  9, 0, 2.888298e-02
    33, 'chebyquad-10',     15, 10, 10, 0, 3.376327e-02
    34, 'chebyquad-11',     15, 11, 11, 0, 2.674060e-02
    35, 'brownal-10',       16, 10, 10, 0, 2.732480e+02
    36, 'osborne1-5',       17,  5, 33, 0, 1.617411e+01
    37, 'osborne2-11',      18, 11, 65, 0, 2.093420e+00
    38, 'osborne2-11-x10',  18, 11, 65, 1, 1.996847e+02
    39, 'bdqrtic-8',        19,  8,  8, 0, 9.040000e+02
    40, 'bdqrtic-10',       19, 10, 12, 0, 1.356000e+03
    41, 'bdqrtic-11',       19, 11, 14, 0, 1.582000e+03
    42, 'bdqrtic-12',       19, 12, 16, 0, 1.808000e+03
    43, 'cube-5',           20,  5,  5, 0, 5.650000e+01
    44, 'cube-6',           20,  6,  6, 0, 7.056250e+01
    45, 'cube-8',           20,  8,  8, 0, 9.868750e+01
    46, 'mancino-5',        21,  5,  5, 0, 2.539084e+09
    47, 'mancino-5-x10',    21,  5,  5, 1, 6.873795e+12
    48, 'mancino-8',        21,  8,  8, 0, 3.367961e+09
    49, 'mancino-10',       21, 10, 10, 0, 3.735127e+09
    50, 'mancino-12',       21, 12, 12, 0, 3.991072e+09
    51, 'mancino-12-x10',   21, 12, 12, 1, 1.130015e+13
    52, 'heart8ls-8',       22,  8,  8, 0, 9.385672e+00
    53, 'heart8ls-8-x10',   22,  8,  8, 1, 3.365815e+10
  };
  problems = struct('number', table(:, 1), 'name', table(:, 2), 'fn', table(:, 3), ...
                    'n', table(:, 4), 'm', table(:, 5), 's', table(:, 6), 'x0', [], ...
                    'fx0', table(:, 7));
  for k = 1:numel(problems)
    problems(k).x0 = 10^problems(k).s * standardStart(problems(k).fn, problems(k).n);
  end
end

function x0 = standardStart(fn, n)
% The standard start point of function fn in n variables.
  switch fn
    case {1, 2, 3}
      x0 = ones(n, 1);
    case 4
      x0 = [-1.2; 1];
    case 5
      x0 = [-1; 0; 0];
    case 6
      x0 = [3; -1; 0; 1];
    case 7
      x0 = [0.5; -2];
    case 8
      x0 = ones(3, 1);
    case 9
      x0 = [0.25; 0.39; 0.415; 0.39];
    case 10
      x0 = [0.02; 4000; 250];
    case 11
      x0 = 0.5 * ones(n, 1);
    case 12
      x0 = [0; 10; 20];
    case 13
      x0 = [0.3; 0.4];
    case 14
      x0 = [25; 5; -5; -1];
    case 15
      x0 = (1:n)' / (n + 1);
    case 16
      x0 = 0.5 * ones(n, 1);
    case 17
      % The benchmark starts Osborne 1 at x3 = +1 (the least-squares paper lists -1, which
      % gives f(x0) = 0.879026 instead of the benchmark's 16.1741).
      x0 = [0.5; 1.5; 1; 0.01; 0.02];
    case 18
      x0 = [1.3; 0.65; 0.65; 0.7; 0.6; 3; 5; 7; 2; 4.5; 5.5];
    case 19
      x0 = ones(n, 1);
    case 20
      x0 = 0.5 * ones(n, 1);
    case 21
      % x0_i = -8.710996e-4 ((i - 50)^3 + sum_j sqrt(i/j) (sin^5(log sqrt(i/j))
      %        + cos^5(log sqrt(i/j))))
      i = (1:n)';
      r = sqrt(i ./ (1:n));
      x0 = -8.710996e-4 * ((i - 50).^3 + sum(r .* (sin(log(r)).^5 + cos(log(r)).^5), 2));
    case 22
      x0 = [-0.3; -0.39; 0.3; -0.344; -1.2; 2.69; 1.59; -1.5];
  end
end
