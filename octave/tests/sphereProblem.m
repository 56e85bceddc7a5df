function p = sphereProblem(n)
% sphereProblem  A problem structure for shiftedSphere in n variables, started at 0,
% without rescaling.
  p.xstart = zeros(n, 1);
  p.f = 'shiftedSphere';
  p.scalingFactor = [];
end
