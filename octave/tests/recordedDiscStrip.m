function [value, err] = recordedDiscStrip(isGradNeeded, J, x)
% recordedDiscStrip  matlabTalmir's constraint function for the disc 1 - |x|^2 >= 0 (J = 1)
% and the strip 0.6 - x1 >= 0 (J = 2), keeping every call as a row [J, x'] of
% TALMIR_TEST_CONSTRAINT_POINTS. Where x1 > 0.6 the strip cannot be evaluated, as
% TALMIR_TEST_STRIP_FAILURE says: 'nan' (returns NaN), 'error' (raises), 'flag' (err = 1) or
% '' (no failure).
  global TALMIR_TEST_CONSTRAINT_POINTS TALMIR_TEST_STRIP_FAILURE
  TALMIR_TEST_CONSTRAINT_POINTS(end + 1, :) = [J, x(:)'];
  err = 0;
  if J == 1
    value = 1 - x(:)' * x(:);
    return;
  end
  value = 0.6 - x(1);
  if x(1) > 0.6
    switch TALMIR_TEST_STRIP_FAILURE
      case 'nan'
        value = NaN;
      case 'error'
        error('recordedDiscStrip:outside', 'the strip cannot be evaluated at x1 = %g', x(1));
      case 'flag'
        err = 1;
    end
  end
end
