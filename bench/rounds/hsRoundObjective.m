function [f, err] = hsRoundObjective(X, problem)
% hsRoundObjective  hsBenchObjective on the columns of X in one round (roundsBench): the
% round in which the first point within 1e-6 of f* was evaluated goes to
% ROUNDS_HS.firstSolvedRound.
  global HS_BENCH ROUNDS_HS
  ROUNDS_HS.round = ROUNDS_HS.round + 1;
  f = zeros(1, columns(X));
  err = zeros(1, columns(X));
  for j = 1:columns(X)
    [f(j), err(j)] = hsBenchObjective(X(:, j), problem);
    if isnan(ROUNDS_HS.firstSolvedRound) && ~isnan(HS_BENCH.firstSolved)
      ROUNDS_HS.firstSolvedRound = ROUNDS_HS.round;
    end
  end
end
