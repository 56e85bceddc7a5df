function f = scaledSphere(x)
% scaledSphere  sum(((x - c) ./ w).^2) with c = (10, -20) and widths w = (10, 20): variables
% of different scales, minimum 0 at c.
  c = [10; -20];
  w = [10; 20];
  f = sum(((x(:) - c) ./ w).^2);
end
