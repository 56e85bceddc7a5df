function f = edgeObjective(x, center, edge, outside)
% edgeObjective  |x - center|^2 where x(1) <= edge; beyond it the value outside, or an error
% when outside is 'error'.
  if x(1) > edge
    if ischar(outside)
      error('edgeObjective:outside', 'no value beyond the edge');
    end
    f = outside;
    return;
  end
  f = sum((x(:) - center(:)) .^ 2);
end
