function f = centerFromOpt(x, opt)
% centerFromOpt  sum((x - opt.center).^2): the minimum lies where the caller's opt says.
  f = sum((x(:) - opt.center(:)).^2);
end
