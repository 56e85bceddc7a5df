function f = misspeltObjective(x)
% misspeltObjective  (x1 - 2)^2 + x2^2, minimum at (2, 0), with a misspelt variable in the
% branch x1 > 1.5 that the run must take to reach it: a programming error met mid-run.
  scale = 1;
  if x(1) > 1.5
    f = ((x(1) - 2)^2 + x(2)^2) * scael;
  else
    f = ((x(1) - 2)^2 + x(2)^2) * scale;
  end
end
