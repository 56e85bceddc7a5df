function [exitflag, message] = exitFlag(reason, failed, feasible, violation, rho, rhoEnd)
% exitFlag  The exit flag and the message of a run from the reason the core gave at its end
% (optimValues.reason of the 'done' call). Only a run whose rho reached StepTolerance, or
% whose best point stopped moving, is a success; a reason talmir does not know never is.
% (The failed evaluations and their last error follow the message: failureReport.)
  kStoppedEarly = -4;
  if failed
    if feasible
      exitflag = -3;
      message = ['The run ended through a fatal error of the method; x is the best point ', ...
                 'recorded.'];
    else
      exitflag = -2;
      message = sprintf('No feasible point was found (constraint violation %g).', violation);
    end
    return;
  end
  if ~feasible
    exitflag = -2;
    message = sprintf('No feasible point was found (constraint violation %g).', violation);
    return;
  end
  early = sprintf('Stopped at rho = %g, before StepTolerance (%g): ', rho, rhoEnd);
  switch reason
    case 'rhoend'
      % rho ends at StepTolerance exactly. The core has reported some stops of the method
      % as 'rhoend' too (rho then above StepTolerance, or 0 when no model was built).
      if rho <= rhoEnd && rho >= rhoEnd * (1 - 1e-12)
        exitflag = 1;
        message = 'The sampling distance rho reached StepTolerance.';
      else
        exitflag = kStoppedEarly;
        message = sprintf(['Stopped at rho = %g, not at StepTolerance (%g): the method ', ...
                           'could not go on (Display ''iter'' shows why).'], rho, rhoEnd);
      end
    case 'stopped'
      % talmir's name for the reason above, as the output function sees it.
      exitflag = kStoppedEarly;
      message = sprintf(['Stopped at rho = %g, not at StepTolerance (%g): the method ', ...
                         'could not go on (Display ''iter'' shows why).'], rho, rhoEnd);
    case 'fixed'
      exitflag = 1;
      message = 'The constraints fix x: one evaluation, no search.';
    case 'standstill'
      exitflag = 1;
      message = sprintf('The best point stopped moving (rho = %g).', rho);
    case 'target'
      exitflag = 1;
      message = 'The target value was reached.';
    case 'iterations'
      exitflag = 0;
      message = 'The iteration budget (MaxIterations) is spent.';
    case 'evaluations'
      exitflag = 0;
      message = 'The evaluation budget (MaxFunctionEvaluations) is spent.';
    case 'outputfcn'
      exitflag = -1;
      message = 'Stopped by the output function.';
    case 'unimprovable'
      exitflag = kStoppedEarly;
      message = [early, 'the model could not be improved.'];
    case 'failures'
      exitflag = kStoppedEarly;
      message = [early, 'the evaluations of fun keep failing.'];
    case 'penalty'
      exitflag = kStoppedEarly;
      message = [early, 'the penalty step for the constraints gave up.'];
    case 'notstationary'
      exitflag = kStoppedEarly;
      message = sprintf(['rho came down to StepTolerance (%g), but the model''s gradient at x is ', ...
                         'not small, or the model is too far from fun there to tell: x is not ', ...
                         'shown to be a minimiser (badly scaled variables? set TypicalX, or ', ...
                         'start again from x).'], rhoEnd);
    case 'face'
      % rho reached StepTolerance, but not the answer along the face beyond which fun fails.
      exitflag = kStoppedEarly;
      message = sprintf(['fun fails beyond a face through x that the steps could not ', ...
                         'follow: the model still decreases along it, or the evaluations ', ...
                         'around x leave its direction open, so x is not converged ', ...
                         '(rho = %g).'], rho);
    otherwise
      exitflag = kStoppedEarly;
      message = sprintf('%sthe method ended for a reason talmir does not know (''%s'').', ...
                        early, reason);
  end
end
