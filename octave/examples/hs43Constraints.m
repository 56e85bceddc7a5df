function c = hs43Constraints(isGradNeeded, j, x)
% hs43Constraints  The three non-linear constraints of problem 43, each written c_j(x) >= 0.
% Only values are asked for (isGradNeeded = 0).
switch j
  case 1
    c = 8 - x(1)^2 - x(2)^2 - x(3)^2 - x(4)^2 - x(1) + x(2) - x(3) + x(4);
  case 2
    c = 10 - x(1)^2 - 2*x(2)^2 - x(3)^2 - 2*x(4)^2 + x(1) + x(4);
  otherwise
    c = 5 - 2*x(1)^2 - x(2)^2 - x(3)^2 - 2*x(1) + x(2) + x(4);
end
end
