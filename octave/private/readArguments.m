function [fun, x0, shape, A, b, Aeq, beq, lb, ub, nonlcon] = readArguments(fun, x0, A, b, ...
                                                                           Aeq, beq, lb, ub, nonlcon)
% readArguments  The checks of talmir's arguments before options: x0 as a column (and its
% shape), the linear constraints as full double matrices, the bounds as columns with -Inf and
% Inf for the missing ones, fun and nonlcon as function handles (nonlcon [] when absent).
  fun = toFunction(fun, 'fun', true);
  if ~isnumeric(x0) || ~isreal(x0) || issparse(x0) || isempty(x0) || ~all(isfinite(x0(:)))
    error('talmir:badStartPoint', 'talmir: x0 must be a non-empty real array of finite values.');
  end
  shape = size(x0);
  x0 = double(x0(:));
  n = numel(x0);
  [A, b] = readLinear(A, b, n, 'A', 'b', 'talmir:badLinearConstraints');
  [Aeq, beq] = readLinear(Aeq, beq, n, 'Aeq', 'beq', 'talmir:badLinearEqualities');
  lb = readBound(lb, n, 'lb', -Inf);
  ub = readBound(ub, n, 'ub', Inf);
  bad = find(lb > ub);
  if ~isempty(bad)
    error('talmir:inconsistentBounds', 'talmir: lb(%d) = %g > ub(%d) = %g.', bad(1), ...
          lb(bad(1)), bad(1), ub(bad(1)));
  end
  nonlcon = toFunction(nonlcon, 'nonlcon', false);
end

function [M, v] = readLinear(M, v, n, nameM, nameV, id)
  if isempty(M) && isempty(v)
    M = zeros(0, n);
    v = zeros(0, 1);
    return;
  end
  if ~isnumeric(M) || ~isreal(M) || ndims(M) ~= 2 || ~all(isfinite(M(:)))
    error(id, 'talmir: %s must be a real matrix of finite values.', nameM);
  end
  if size(M, 2) ~= n
    error(id, 'talmir: %s must have numel(x0) = %d columns, not %d.', nameM, n, size(M, 2));
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= size(M, 1) || ~all(isfinite(v(:)))
    error(id, 'talmir: %s must hold one finite real value per row of %s (%d).', nameV, ...
          nameM, size(M, 1));
  end
  M = full(double(M));
  v = full(double(v(:)));
end

function v = readBound(v, n, name, absent)
  if isempty(v)
    v = absent * ones(n, 1);
    return;
  end
  if ~isnumeric(v) || ~isreal(v) || numel(v) ~= n || any(isnan(v(:)))
    error('talmir:badBounds', 'talmir: %s must be [] or hold numel(x0) = %d values, none NaN.', ...
          name, n);
  end
  v = full(double(v(:)));
end
