function names = benchSolvers()
% benchSolvers  The solvers the benchmark compares, in the order of its tables:
%   matlabTalmir       rhostart = 0.1 max(1, norm(x0, inf)), no rescaling (p.scalingFactor = [])
%   matlabTalmir-auto  rhostart = 0.1, automatic rescaling (no p.scalingFactor field)
%   BOBYQA, NEWUOA, COBYLA, SBPLX   NLopt (nlopt_optimize), initial step 0.1 max(1, norm(x0, inf))
%   fminsearch         Octave's Nelder-Mead (its own initial simplex; it has no step option)
% runSolver says how each is called.
  names = {'matlabTalmir', 'matlabTalmir-auto', 'BOBYQA', 'NEWUOA', 'COBYLA', 'SBPLX', ...
           'fminsearch'};
end
