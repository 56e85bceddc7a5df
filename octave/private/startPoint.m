function y = startPoint(p, honourLinear)
% startPoint  The point the core starts its run from (in y): p.xstart when it lies in the
% region the core keeps its points to, else the nearest point of that region, as the core
% moves it: onto the bounds p.bl <= y <= p.bu, and, when the rows p.a*y >= p.b are honoured
% and the start breaks one, onto the polytope of both (the nearest point to p.xstart itself).
% nonlcon is first called there, so that the call that tells the number of its values is one
% the run makes anyway: never outside the bounds, nor anywhere the run would not start. (The
% core projects a start that breaks the rows in its rescaled variables: its start is then
% another point of the region, where nonlcon is called once more.)
  y = p.xstart(:);
  k = numel(y);
  bl = -Inf(k, 1);
  bu = Inf(k, 1);
  if isfield(p, 'bl'), bl = p.bl(:); end
  if isfield(p, 'bu'), bu = p.bu(:); end
  clamped = min(max(y, bl), bu);
  if ~isfield(p, 'a') || ~honourLinear || rowsHold(p.a, p.b(:), clamped)
    y = clamped;
    return;
  end
  projected = nearestPointOfPolytope(y, bl, bu, p.a, p.b(:));
  % An empty region (or an answer of the solver that breaks a row: qp returns such answers,
  % with info 0, for regions that hold no point) leaves the point on the bounds, where the
  % core reports the violation.
  y = clamped;
  if ~isempty(projected)
    projected = min(max(projected, bl), bu);
    if rowsHold(p.a, p.b(:), projected)
      y = projected;
    end
  end
end

function hold = rowsHold(G, h, y)
  % G y >= h up to the rounding the core allows a row: 1e-12 of |h_i| + sum_j |G_ij y_j|.
  kRowRounding = 1e-12;
  hold = all(G * y - h >= -kRowRounding * (abs(h) + abs(G) * abs(y)));
end

function y = nearestPointOfPolytope(y0, bl, bu, G, h)
  % min |y - y0|^2 subject to bl <= y <= bu and G y >= h; [] when no point satisfies them.
  k = numel(y0);
  y = [];
  if exist('OCTAVE_VERSION', 'builtin')
    [candidate, ~, info] = qp(min(max(y0, bl), bu), eye(k), -y0, [], [], bl, bu, h, G, ...
                              Inf(size(h)));
    if info.info == 0
      y = candidate;
    end
  elseif exist('quadprog', 'file')
    [candidate, ~, flag] = quadprog(eye(k), -y0, -G, -h, [], [], bl, bu, [], ...
                                    optimoptions('quadprog', 'Display', 'off'));
    if flag > 0
      y = candidate;
    end
  end
end
