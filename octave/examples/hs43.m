function f = hs43(x)
% hs43  Objective of Hock and Schittkowski's problem 43 (four variables, minimum -44 at
% (0, 1, 2, -1)).
f = x(1)^2 + x(2)^2 + 2*x(3)^2 + x(4)^2 - 5*x(1) - 5*x(2) - 21*x(3) + 7*x(4);
end
