function f = rosenbrock(x)
% rosenbrock  Rosenbrock's function 100 (x2 - x1^2)^2 + (1 - x1)^2; minimum 0 at (1, 1).
  f = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;
end
