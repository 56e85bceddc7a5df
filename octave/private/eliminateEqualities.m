function [xp, Z] = eliminateEqualities(Aeq, beq, x0)
% eliminateEqualities  The search space of Aeq*x = beq: x = xp + Z*y.
  % Aeq' P = Q R (QR with column pivoting): rank r from the diagonal of R; for full row
  % rank, Z = the last n - r columns of Q spans the null space of Aeq, and
  % xp = x0 + Q1 w with R1' w = P' (beq - Aeq x0) is the point of Aeq x = beq nearest to x0.
  n = numel(x0);
  meq = size(Aeq, 1);
  if meq == 0
    xp = x0;
    Z = eye(n);
    return;
  end
  [Q, R, P] = qr(Aeq');
  q = min(n, meq);
  d = abs(diag(R(1:q, 1:q)));  % R(1:q,1:q) is square: diag of a one-column R would build a matrix
  tol = max(size(Aeq)) * eps(max([d; 0]));
  r = sum(d > tol);
  if r < meq
    % Consistent when beq lies in the range of Aeq: the least-squares residual vanishes.
    xl = pinv(Aeq) * beq;
    residual = norm(Aeq * xl - beq);
    if residual > sqrt(eps) * (1 + norm(beq))
      error('talmir:inconsistentEqualities', ...
            'talmir: the equalities Aeq*x = beq are inconsistent (rank %d, residual %g).', ...
            r, residual);
    end
    error('talmir:dependentEqualities', ...
          'talmir: Aeq has rank %d < %d rows: remove the dependent equalities.', r, meq);
  end
  R1 = R(1:meq, 1:meq);
  Q1 = Q(:, 1:meq);
  w = R1' \ (P' * (beq - Aeq * x0));
  xp = x0 + Q1 * w;
  Z = Q(:, meq + 1:n);
end
