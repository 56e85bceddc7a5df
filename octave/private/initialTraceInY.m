function trace = initialTraceInY(trace, xp, Z, eliminated)
% initialTraceInY  The earlier evaluations in the variables of the core: x itself without
% equalities (exactly), else y = Z' (x - xp), the coordinates along the null space (x = xp + Z y
% up to rounding, so that the points are found by the first model but not bit for bit).
  if ~eliminated
    return;
  end
  n = numel(xp);
  trace = [bsxfun(@minus, trace(:, 1:n), xp') * Z, trace(:, n + 1:end)];
end
