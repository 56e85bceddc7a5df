function [xo, vo, lambdao, text, counts] = hsSolve(problem, rhostart, rhoend, scaling)
% hsSolve  Solves a hockSchittkowskiProblems element through matlabTalmir with the counted
% functions hsObjective and hsConstraint (the problem goes to them as opt). scaling: 'none'
% (p.scalingFactor = []), 'auto' (no field) or a vector of factors. Returns the results,
% the printed text and the counts of hsResetCounts. At most 5000 passes of the main loop:
% every case of the table that ends does so in fewer than 1000; HS44 does not end by
% itself (see test_constraints).
  global HS_COUNTS
  p = problem.p;
  p.f = 'hsObjective';
  if p.nNLConstraints > 0
    p.c = 'hsConstraint';
  end
  if ischar(scaling)
    if strcmp(scaling, 'none')
      p.scalingFactor = [];
    end
  else
    p.scalingFactor = scaling;
  end
  hsResetCounts();
  [text, xo, vo, lambdao] = runTalmir(3, rhostart, rhoend, 5000, p, problem);
  counts = HS_COUNTS;
end
