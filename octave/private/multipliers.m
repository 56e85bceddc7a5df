function lambda = multipliers(lam, rows, n, mA, mc, k)
% multipliers  fmincon's lambda from the core's multipliers (order: lower bounds, upper
% bounds, rows of G, non-linear constraints; rows says where each row of G came from).
  lambda = struct('lower', zeros(n, 1), 'upper', zeros(n, 1), 'eqlin', [], ...
                  'ineqlin', zeros(mA, 1), 'ineqnonlin', zeros(mc, 1));
  if isempty(lam)
    return;
  end
  lam = lam(:);
  % The core's order: lower bounds (k), upper bounds (k), rows of G, non-linear.
  m = numel(rows.kind);
  if numel(lam) < 2 * k + m + mc
    return;
  end
  eliminated = k ~= n || any(rows.kind ~= 3);
  if ~eliminated
    lambda.lower = lam(1:n);
    lambda.upper = lam(n + 1:2 * n);
  end
  linear = lam(2 * k + (1:m));
  for i = 1:m
    switch rows.kind(i)
      case 1
        lambda.lower(rows.index(i)) = linear(i);
      case 2
        lambda.upper(rows.index(i)) = linear(i);
      case 3
        lambda.ineqlin(rows.index(i)) = linear(i);
    end
  end
  lambda.ineqnonlin = lam(2 * k + m + (1:mc));
end
