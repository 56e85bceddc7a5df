function [A, b, Aeq, beq, kept] = oppositeRows(A, b, Aeq, beq)
% oppositeRows  Pairs of rows of A*x <= b that are one equality written as two inequalities
% (a*x <= h and -t*a*x <= -t*h, t > 0, equal per unit of their gradients to rounding): the
% feasible set has no interior across them, where no model of fun can be sampled. Each pair
% leaves A and joins Aeq as a*x = h (eliminated exactly, like Aeq), unless it depends on the
% equalities already there. kept marks the rows of the original A that stay in it.
  kTolerance = 1e-12;  % rounding of rows written in other units
  m = size(A, 1);
  kept = true(m, 1);
  if m < 2
    return;
  end
  norms = sqrt(sum(A .^ 2, 2));
  U = bsxfun(@rdivide, A, max(norms, realmin));
  h = b(:) ./ max(norms, realmin);
  for i = 1:m
    if ~kept(i) || norms(i) == 0
      continue;
    end
    for j = i + 1:m
      if kept(j) && norms(j) > 0 && max(abs(U(i, :) + U(j, :))) <= kTolerance && ...
         abs(h(i) + h(j)) <= kTolerance * (1 + abs(h(i)))
        candidate = [Aeq; U(i, :)];
        if rank(candidate) == size(candidate, 1)
          Aeq = candidate;
          beq = [beq(:); h(i)];
          kept([i, j]) = false;
        end
        break;
      end
    end
  end
  A = A(kept, :);
  b = b(kept);
end
