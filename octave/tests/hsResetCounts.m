function hsResetCounts()
% hsResetCounts  Sets the counters of hsObjective and hsConstraint to 0.
  global HS_COUNTS
  HS_COUNTS = struct('objective', 0, 'constraint', 0, 'outside', 0, 'outsideBounds', 0, ...
                     'outsideLinear', 0);
end
