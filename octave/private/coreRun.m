function [y, vo, lam, trace, rounds] = coreRun(problem, p, opts)
% coreRun  The run of the core on the problem in y (matlabTalmir, or the one evaluation of a
% point the constraints fix). An error that ends the run (a programming error of fun or
% nonlcon, nonlcon changing the number of its values: see userErrorFirst) reaches the caller
% as the user's own error, identifier and message kept, whether the core ends through it or
% the output function stops the run after it. rounds: the round (the call of fun) of each
% line of trace.
  niter = 0;
  if isfinite(opts.maxIter)
    niter = opts.maxIter + 1;
  end
  try
    if isempty(p.xstart)
      [y, vo, lam, trace] = fixedPoint(problem, p);
      rounds = 1;
    else
      [y, vo, lam, trace, rounds] = matlabTalmir(opts.rhoStart, opts.rhoEnd, niter, p);
    end
  catch err
    userErrorFirst(problem.id);
    rethrow(err);
  end
  userErrorFirst(problem.id);
end
