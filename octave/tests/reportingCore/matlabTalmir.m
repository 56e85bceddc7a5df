function [xo, vo, lambdao, trace, rounds] = matlabTalmir(rhostart, rhoend, niter, p)
% A stand-in for the MEX file that ends every run at once for the reason and with the rho
% of the global TALMIR_TEST_END = {reason, rho}: one evaluation of p.f at p.xstart, the
% output function's 'init' and 'done' calls, the results of that point. test_frontRuns puts
% this folder first on the path to see how talmir reads each end the core can report.
  global TALMIR_TEST_END
  xo = p.xstart;
  vo = p.f(xo);
  values = struct('iteration', 0, 'funccount', 1, 'fval', vo, 'constrviolation', 0, ...
                  'stepsize', rhostart);
  p.outputFcn(xo, values, 'init');
  values.iteration = 1;
  values.stepsize = TALMIR_TEST_END{2};
  values.reason = TALMIR_TEST_END{1};
  p.outputFcn(xo, values, 'done');
  lambdao = zeros(2 * numel(xo), 1);
  trace = [xo', vo, 0];
  rounds = 1;
end
