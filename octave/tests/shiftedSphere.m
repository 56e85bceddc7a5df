function f = shiftedSphere(x)
% shiftedSphere  sum((x - c).^2) with c = (1:n)': the minimum 0 lies at c.
% Declares one output only, as many users' objectives do.
  c = (1:numel(x))';
  f = sum((x(:) - c).^2);
end
