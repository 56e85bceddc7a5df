function cases = test_userFunctions()
% The calls of the user's objective: names and handles, the optional error output, errors
% raised by the function, values that are not real finite scalars, and opt.
  cases = {@oneDeclaredOutputIsASuccess, @errorOutputBecomesTheFlag, ...
           @raisedErrorsAreFailedEvaluations, @invalidReturnedValuesAreFailures, ...
           @handlesAndAnonymousFunctionsAreCalled, @optReachesTheObjective, ...
           @constraintFunctionIsCalledWithItsConvention, ...
           @varargoutFunctionsThatGiveOneOutputAreTakenAtTheirWord};
end

% Bounds of the region x(1) > 2.5 where the test objectives misbehave: the first model,
% built around x0 = (1, 1) with rho = 2, samples x0 + rho e1 = (3, 1) there.
function p = problemMeetingTheRegion(f)
  p.xstart = [1; 1];
  p.f = f;
  p.scalingFactor = [];
end

function [xo, trace] = solveMeetingTheRegion(f, opt)
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  if nargin < 2
    [text, xo, ~, ~, trace] = runTalmir(4, 2, 1e-6, 500, problemMeetingTheRegion(f));
  else
    [text, xo, ~, ~, trace] = runTalmir(4, 2, 1e-6, 500, problemMeetingTheRegion(f), opt);
  end
  assert(isequal(size(xo), [2 1]), 'no solution:\n%s', text);
  assert(max(abs(xo - [1; 2])) < kSolutionTolerance, 'wrong solution %s', mat2str(xo'));
  assert(any(trace(:, 1) > 2.5), 'the run never met the region x(1) > 2.5');
end

function oneDeclaredOutputIsASuccess()
  % Only as many outputs as the function declares are asked for; a function of varargout
  % that gives one output only (it sets varargout{1} alone, or hands nargout on to a function
  % of one output) is asked for one.
  for f = {'shiftedSphere', 'varargoutSphere', 'firstOutputOnly', 'forwardingObjective'}
    [~, trace] = solveMeetingTheRegion(f{1});
    assert(all(trace(:, 4) == 0), '%s: an evaluation was flagged', f{1});
  end
end

function errorOutputBecomesTheFlag()
  [~, trace] = solveMeetingTheRegion('sphereWithFlag');
  inRegion = trace(:, 1) > 2.5;
  assert(all(trace(inRegion, 4) == 2) && all(trace(~inRegion, 4) == 0), ...
         'the flags of the trace are not those the function returned');
end

function raisedErrorsAreFailedEvaluations()
  [~, trace] = solveMeetingTheRegion('failsOnPart');
  inRegion = trace(:, 1) > 2.5;
  assert(all(trace(inRegion, 4) == 1) && all(isnan(trace(inRegion, 3))), ...
         'an evaluation that raised an error is not recorded as flag 1 with value NaN');
  assert(all(trace(~inRegion, 4) == 0), 'a successful evaluation was flagged');
end

function invalidReturnedValuesAreFailures()
  % kind, expected flag, expected recorded value (as a function of the true value f). An
  % error output that is not an integer scalar (0.5, -0.5, [0 1], -3.7) is a failure: truncated
  % toward zero, or read by its first element, it was recorded as a success.
  % what the function returned when it was numeric, NaN when it had no number.
  same = @(f) f;
  none = @(f) NaN;
  cases = {
    'nan',       1,  none
    'inf',       1,  @(f) Inf
    'complex',   1,  same
    'vector',    1,  same
    'empty',     1,  none
    'text',      1,  none
    'cell',      1,  none
    'logical',   1,  none
    'int32',     0,  @(f) double(int32(f))
    'single',    0,  @(f) double(single(f))
    'flagNaN',   1,  same
    'flagEmpty', 0,  same
    'flagTrue',  1,  same
    'flagHalf',  1,  same
    'flagMinusHalf', 1, same
    'flagRow',   1,  same
    'flagMinus', 1,  same
    'flagInteger', -3, same
    'flagText',  1,  same
    'flagHuge',  1,  same
  };
  for k = 1:rows(cases)
    [~, trace] = solveMeetingTheRegion('badValue', cases{k, 1});
    inRegion = find(trace(:, 1) > 2.5);
    for i = inRegion'
      expectedValue = cases{k, 3}(shiftedSphere(trace(i, 1:2)'));
      assert(trace(i, 4) == cases{k, 2}, '%s: flag %g instead of %g', cases{k, 1}, ...
             trace(i, 4), cases{k, 2});
      assert(isequaln(trace(i, 3), expectedValue), '%s: recorded value %g instead of %g', ...
             cases{k, 1}, trace(i, 3), expectedValue);
    end
    assert(all(trace(trace(:, 1) <= 2.5, 4) == 0), '%s: a good evaluation was flagged', ...
           cases{k, 1});
  end
end

function handlesAndAnonymousFunctionsAreCalled()
  center = [1; 2];
  % Handles of named functions, and anonymous functions, among them wrappers of a
  % one-output function and of max, which would return an index as a second output.
  functions = {@shiftedSphere, @varargoutSphere, @firstOutputOnly, @forwardingObjective, ...
               @(x) sum((x - center).^2), ...
               @(x) shiftedSphere(x), @(x) max([shiftedSphere(x), 0])};
  for k = 1:numel(functions)
    [~, trace] = solveMeetingTheRegion(functions{k});
    assert(all(trace(:, 4) == 0), 'handle %d: flagged evaluations', k);
  end
  % The error output of a named function reached through a handle is read; an anonymous
  % function is asked for its value only.
  [~, trace] = solveMeetingTheRegion(@sphereWithFlag);
  assert(isequal(trace(:, 4), 2 * (trace(:, 1) > 2.5)), 'the flags of @sphereWithFlag');
  [~, trace] = solveMeetingTheRegion(@(x) sphereWithFlag(x));
  assert(all(trace(:, 4) == 0), 'an anonymous function was asked for an error output');
end

function optReachesTheObjective()
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  opt.center = [-3; 4; 0.5];
  p.xstart = zeros(3, 1);
  p.scalingFactor = [];
  for f = {'centerFromOpt', @centerFromOpt, @(x, o) sum((x - o.center).^2), ...
           @(x, o) centerFromOpt(x, o)}
    p.f = f{1};
    [text, xo] = runTalmir(1, 1, 1e-6, 500, p, opt);
    assert(isequal(size(xo), [3 1]), 'no solution with opt:\n%s', text);
    assert(max(abs(xo - opt.center)) < kSolutionTolerance, 'opt did not reach the objective');
  end
end

function constraintFunctionIsCalledWithItsConvention()
  % c(isGradNeeded, J, px, opt) with isGradNeeded = 0, J from 1 to p.nNLConstraints and px
  % the point as an n-by-1 column. (How the run ends is not looked at here.)
  global TALMIR_TEST_CONSTRAINT_CALLS
  p = sphereProblem(2);
  p.xstart = [0.25; -0.5];
  p.f = @(x, o) shiftedSphere(x);
  p.nNLConstraints = 2;
  for c = {'recordingConstraint', @recordingConstraint}
    p.c = c{1};
    TALMIR_TEST_CONSTRAINT_CALLS = {};
    runTalmir(1, 1, 1e-3, 100, p, 'the opt value');
    calls = TALMIR_TEST_CONSTRAINT_CALLS;
    assert(numel(calls) >= 2, 'the constraint function was called %d times', numel(calls));
    assert(isequal(calls{1}{3}, p.xstart), 'the first constraint call is not at the start point');
    numbers = zeros(1, numel(calls));
    for k = 1:numel(calls)
      [isGradNeeded, j, px, opt] = calls{k}{:};
      assert(isequal(isGradNeeded, 0), 'isGradNeeded is not 0');
      assert(isa(px, 'double') && isequal(size(px), [2 1]), 'px is not a 2-by-1 double');
      assert(strcmp(opt, 'the opt value'), 'opt did not reach the constraint function');
      numbers(k) = j;
    end
    assert(isequal(unique(numbers), [1 2]), 'J is not counted from 1 to nNLConstraints');
  end
end

function varargoutFunctionsThatGiveOneOutputAreTakenAtTheirWord()
  % Asked for two outputs, a function of varargout that sets varargout{1} only failed at once
  % ("the objective function p.f raised an error: (no message)"). It is asked again for one,
  % once in a run (its only extra call), and for one from then on; the same for p.c and p.ceq.
  global TALMIR_TEST_CALLS
  kSolutionTolerance = 1e-4;
  base = struct('xstart', [0; 0], 'f', 'shiftedSphere', 'scalingFactor', []);
  cases = {
    'p.f',   setfield(base, 'f', 'firstOutputOnly')
    'p.f handle', setfield(base, 'f', @firstOutputOnly)
    'p.c',   setfield(setfield(base, 'nNLConstraints', 2), 'c', 'firstOutputOnly')
    'p.ceq', setfield(setfield(base, 'nNLEqualities', 1), 'ceq', @firstOutputOnly)
  };
  for k = 1:rows(cases)
    TALMIR_TEST_CALLS = 0;
    [text, xo, ~, ~, trace] = runTalmir(4, 1, 1e-6, 300, cases{k, 2});
    what = cases{k, 1};
    assert(numel(xo) == 2 && all(trace(:, end) == 0), '%s: failed evaluations:\n%s', what, text);
    assert(norm(xo - [1; 2]) < kSolutionTolerance, '%s: solution %s', what, mat2str(xo', 6));
    % p.f: one call per line of the trace and the one repeated call; p.c and p.ceq: one per
    % constraint and point at most, and the repeated call.
    if strncmp(what, 'p.f', 3)
      assert(TALMIR_TEST_CALLS == rows(trace) + 1, '%s: %d calls for %d points', what, ...
             TALMIR_TEST_CALLS, rows(trace));
    else
      m = 1 + isfield(cases{k, 2}, 'nNLConstraints');
      assert(TALMIR_TEST_CALLS <= m * rows(trace) + 1, '%s: %d calls for %d points', what, ...
             TALMIR_TEST_CALLS, rows(trace));
    end
  end
end
