function [p, rows] = problemInY(xp, Z, A, b, lb, ub, eliminated)
% problemInY  The bounds and A*x <= b as the constraints of the core's problem in y.
  % The core's constraints are G y >= h. Without equalities the bounds stay bounds and
  % A x <= b becomes (-A) x >= -b. With them, every finite bound and every row of A becomes
  % a row of G: x_i >= lb_i is Z(i,:) y >= lb_i - xp_i, x_i <= ub_i is -Z(i,:) y >= xp_i - ub_i,
  % A x <= b is -A Z y >= A xp - b. rows.kind/index say where each row of G came from
  % (1 lower, 2 upper, 3 linear), for the multipliers.
  p = struct();
  rows = struct('kind', zeros(0, 1), 'index', zeros(0, 1));
  n = numel(xp);
  if ~eliminated
    if any(isfinite(lb)), p.bl = lb; end
    if any(isfinite(ub)), p.bu = ub; end
    if ~isempty(A)
      p.a = -A;
      p.b = -b;
      rows.kind = 3 * ones(size(A, 1), 1);
      rows.index = (1:size(A, 1))';
    end
    return;
  end
  G = zeros(0, size(Z, 2));
  h = zeros(0, 1);
  % A row of Z that vanishes: x_i = xp_i whatever y is; its bounds are constants.
  fixedTol = sqrt(eps);
  for i = 1:n
    fixed = norm(Z(i, :)) <= fixedTol;
    for kind = 1:2
      if kind == 1, bound = lb(i); else, bound = ub(i); end
      if ~isfinite(bound), continue; end
      sgn = 3 - 2 * kind;  % +1 lower, -1 upper
      if fixed
        if sgn * (xp(i) - bound) < -sqrt(eps) * (1 + abs(bound))
          error('talmir:infeasibleEqualities', ...
                'talmir: the equalities fix x(%d) = %g outside its bounds.', i, xp(i));
        end
        continue;
      end
      G(end + 1, :) = sgn * Z(i, :);
      h(end + 1, 1) = sgn * (bound - xp(i));
      rows.kind(end + 1, 1) = kind;
      rows.index(end + 1, 1) = i;
    end
  end
  if ~isempty(A)
    G = [G; -A * Z];
    h = [h; A * xp - b];
    rows.kind = [rows.kind; 3 * ones(size(A, 1), 1)];
    rows.index = [rows.index; (1:size(A, 1))'];
  end
  if ~isempty(G)
    p.a = G;
    p.b = h;
  end
end
