function lambda = equalityMultipliers(lambda, lam, offset, meq, mAeq)
% equalityMultipliers  lambda.eqnonlin and lambda.eqlin. The core's multipliers mu_J of h_J
% (grad f = ... + mu_J grad h_J) follow its other ones from lam(offset + 1); fmincon's signs
% (grad f + ... + eqnonlin_J grad ceq_J = 0) are the opposite. eqlin has one entry per row of
% Aeq: those equalities are eliminated (fun sees only points on them), so the part of grad f
% across them is never sampled and their multipliers are not measured: NaN.
  lambda.eqnonlin = zeros(meq, 1);
  lambda.eqlin = NaN(mAeq, 1);
  lam = lam(:);
  if meq > 0 && numel(lam) >= offset + meq
    lambda.eqnonlin = -lam(offset + (1:meq));
  end
end
