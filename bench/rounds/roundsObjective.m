function f = roundsObjective(X)
% roundsObjective  The More-Wild problem of roundsBench's run in progress (global
% ROUNDS_STATE), vectorized: one call is one round; each column is one evaluation, recorded
% with its round. Past the budget the call returns the best value recorded.
  global ROUNDS_STATE
  ROUNDS_STATE.round = ROUNDS_STATE.round + 1;
  f = zeros(1, columns(X));
  for j = 1:columns(X)
    if ROUNDS_STATE.count >= ROUNDS_STATE.budget
      f(j) = min([ROUNDS_STATE.values; Inf]);
      continue;
    end
    f(j) = benchValue(ROUNDS_STATE.problem, X(:, j), false);
    k = ROUNDS_STATE.count + 1;
    ROUNDS_STATE.count = k;
    ROUNDS_STATE.values(k) = f(j);
    ROUNDS_STATE.rounds(k) = ROUNDS_STATE.round;
  end
end
