function [f, err] = hostileObjective(x, kind)
% hostileObjective  The user's objective of the hostile-call cases: shiftedSphere, or, by
% kind (given as opt), a function that returns something other than a value, raises errors,
% re-enters matlabTalmir, clears the module or keeps the points it is given.
  persistent calls state
  if isempty(calls)
    calls = 0;
    state = 12345;  % seed of the 30 % failures: the run replays exactly
  end
  calls = calls + 1;
  f = shiftedSphere(x);
  err = 0;
  switch kind
    case 'sphere'
    case 'nan',           f = NaN;
    case 'inf',           f = Inf;
    case 'minusInf',      f = -Inf;
    case 'complex',       f = f + 1i;
    case 'empty',         f = [];
    case 'matrix',        f = [f f; f f];
    case 'string',        f = 'abc';
    case 'cell',          f = {f};
    case 'struct',        f = struct('value', f);
    case 'handle',        f = @sin;
    case 'nothing',       clear f;
    case 'flagNaN',       err = NaN;
    case 'flagMatrix',    err = [0 0; 0 1];
    case 'flagInf',       err = Inf;
    case 'errorAlways',   error('hostileObjective:always', 'no value anywhere');
    case 'errorAfterStart'
      if calls > 1
        error('hostileObjective:afterStart', 'no value after the start');
      end
    case 'error30'
      % A linear congruential generator of its own, so that the failures do not depend on
      % the state of Octave's rand.
      state = mod(1103515245 * state + 12345, 2^31);
      if calls > 1 && state / 2^31 < 0.3
        error('hostileObjective:random', 'random failure');
      end
    case 'recursive'
      % Re-enters matlabTalmir: a one-variable inner run at every evaluation.
      p = struct('xstart', 0, 'f', @(y) (y - 3)^2, 'scalingFactor', []);
      evalc('[y, v] = matlabTalmir(0.5, 1e-4, 50, p);');
      f = f + v;
    case 'clearFunctions'
      clear functions
    case 'clearMex'
      if calls == 5
        clear mex
      end
    case 'keepPoint'
      global TALMIR_TEST_KEPT
      TALMIR_TEST_KEPT{end + 1} = {x, x + 0};  % the point and a certain copy of it
    otherwise
      error('hostileObjective: unknown kind %s', kind);
  end
end
