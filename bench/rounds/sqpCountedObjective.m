function f = sqpCountedObjective(x, problem)
% sqpCountedObjective  hsBenchObjective for Octave's sqp in roundsBench, counted in rounds
% as a parallel finite-difference method spends them: a call at a point that differs from
% the last other call (the centre) in one coordinate, by at most 1e-4 max(1, |x_i|), is
% part of the centre's gradient, whose calls make one round; every other call is a round
% of its own (a line-search point, a new centre).
  global HS_BENCH ROUNDS_HS
  x = x(:);
  c = ROUNDS_HS.centre;
  fd = false;
  if ~isempty(c) && numel(c) == numel(x)
    moved = find(x ~= c);
    fd = numel(moved) == 1 && abs(x(moved) - c(moved)) <= 1e-4 * max(1, abs(c(moved)));
  end
  if ~fd
    ROUNDS_HS.round = ROUNDS_HS.round + 1;
    ROUNDS_HS.centre = x;
    ROUNDS_HS.inGradient = false;
  elseif ~ROUNDS_HS.inGradient
    ROUNDS_HS.round = ROUNDS_HS.round + 1;
    ROUNDS_HS.inGradient = true;
  end
  f = hsBenchObjective(x, problem);
  if isnan(ROUNDS_HS.firstSolvedRound) && ~isnan(HS_BENCH.firstSolved)
    ROUNDS_HS.firstSolvedRound = ROUNDS_HS.round;
  end
end
