function cases = hostileCases()
% hostileCases  The table of hostile calls: each case has a name, a function that returns the
% callArguments of the call, and the expected outcome:
%   'refused'  a message and empty results, no run;
%   'solved'   results of a run (the solution of sphereProblem(2), (1, 2), when check is set);
%   'ran'      the call returned without a host error: results, or a fatal exit's empty ones;
%   'userError' the user's function made a programming error, raised in the caller.
% Every case runs in a child octave-cli (hostileCase.m) that must exit with status 0 and
% find the session usable afterwards.
  cases = struct('name', {}, 'callArguments', {}, 'expected', {}, 'stdinOpen', {});

  % Values of the wrong class for a field or argument whose right value is v.
  wrongClasses = {'int32', @(v) int32(v); 'single', @(v) single(v); 'logical', @(v) v ~= 0; ...
                  'char', @(v) 'ab'; 'cell', @(v) {v}; 'struct', @(v) struct('v', v); ...
                  'handle', @(v) @sin; 'sparse', @(v) sparse(double(v)); ...
                  'complex', @(v) complex(double(v), 1)};

  % p itself.
  for bad = {1, 'p', {sphereProblem(2)}, [], @sin, int32(3), repmat(sphereProblem(2), 2, 1), ...
             struct('xstart', {}), true}
    cases(end + 1) = newCase(sprintf('p is a %s %s', class(bad{1}), mat2str(size(bad{1}))), ...
                             {1, 1e-6, 200, bad{1}}, 'refused');
  end

  % Every field of p with every wrong class. Numeric classes other than double are accepted
  % where a count is read (nNLConstraints); handles where a function is (the character row
  % 'ab' names no function: refused).
  % The right value of each field, and the classes that are right for it:
  fields = {'xstart', [0; 0], {}
            'f', 'shiftedSphere', {'handle'}
            'bl', [-10; -10], {}
            'bu', [10; 10], {}
            'a', [1 1], {}
            'b', -100, {}
            'nNLConstraints', 0, {'int32', 'single'}
            'c', 'recordingConstraint', {'handle'}
            'scalingFactor', [1; 1], {}};
  for i = 1:rows(fields)
    for k = 1:rows(wrongClasses)
      p = sphereProblem(2);
      p = withField(p, fields{i, 1}, wrongClasses{k, 2}(fields{i, 2}));
      expected = 'refused';
      if any(strcmp(wrongClasses{k, 1}, fields{i, 3})), expected = 'ran'; end
      % @sin as p.c is called as sin(0, J, x): too many inputs.
      if strcmp(fields{i, 1}, 'c') && strcmp(wrongClasses{k, 1}, 'handle')
        expected = 'userError';
      end
      cases(end + 1) = newCase(sprintf('p.%s as %s', fields{i, 1}, wrongClasses{k, 1}), ...
                               {1, 1e-6, 200, p}, expected);
    end
  end

  % Wrong sizes, empty values, NaN and Inf in the fields.
  sized = {'xstart 2x2 (n = 4)', 'xstart', zeros(2), 'ran'
           'xstart 1x1x2', 'xstart', zeros(1, 1, 2), 'ran'
           'xstart []', 'xstart', [], 'refused'
           'xstart zeros(0, 3)', 'xstart', zeros(0, 3), 'refused'
           'xstart NaN', 'xstart', [0; NaN], 'refused'
           'xstart Inf', 'xstart', [Inf; 0], 'refused'
           'xstart 214 variables', 'xstart', zeros(214, 1), 'refused'
           'f empty text', 'f', '', 'refused'
           'f 2-row text', 'f', ['ab'; 'cd'], 'refused'
           'f unknown name', 'f', 'noSuchFunctionAnywhere', 'refused'
           'f misspelt name', 'f', 'shiftedSpher', 'refused'
           'bl of 3', 'bl', [0; 0; 0], 'refused'
           'bl []', 'bl', [], 'refused'
           'bl NaN', 'bl', [NaN; 0], 'refused'
           'bl -Inf (no bound)', 'bl', [-Inf; -Inf], 'ran'
           'bu Inf (no bound)', 'bu', [Inf; Inf], 'ran'
           'bu of 1', 'bu', 5, 'refused'
           'a of 3 columns', 'a', [1 1 1], 'refused'
           'a []', 'a', [], 'refused'
           'a NaN', 'a', [NaN 1], 'refused'
           'a Inf', 'a', [Inf 1], 'refused'
           'a 3-D', 'a', zeros(1, 2, 2), 'refused'
           'nNLConstraints []', 'nNLConstraints', [], 'refused'
           'nNLConstraints NaN', 'nNLConstraints', NaN, 'refused'
           'nNLConstraints Inf', 'nNLConstraints', Inf, 'refused'
           'nNLConstraints -1', 'nNLConstraints', -1, 'refused'
           'nNLConstraints 1.5', 'nNLConstraints', 1.5, 'refused'
           'nNLConstraints [1 1]', 'nNLConstraints', [1 1], 'refused'
           'nNLConstraints 2^31-1', 'nNLConstraints', 2^31 - 1, 'refused'
           'scalingFactor of 3', 'scalingFactor', [1; 1; 1], 'refused'
           'scalingFactor 0', 'scalingFactor', [0; 1], 'refused'
           'scalingFactor -1', 'scalingFactor', [-1; 1], 'refused'
           'scalingFactor NaN', 'scalingFactor', [NaN; 1], 'refused'
           'scalingFactor Inf', 'scalingFactor', [Inf; 1], 'refused'};
  for i = 1:rows(sized)
    p = withField(sphereProblem(2), sized{i, 2}, sized{i, 3});
    cases(end + 1) = newCase(sized{i, 1}, {1, 1e-6, 200, p}, sized{i, 4});
  end
  % Bounds that leave no point: refused before any evaluation, not restored.
  p = sphereProblem(2);
  p.bl = [0; 3];
  p.bu = [1; -0.57];
  cases(end + 1) = newCase('bl(2) above bu(2)', {1, 1e-6, 200, p}, 'refused');
  % b of the wrong length or with NaN or Inf, beside a right a.
  for bad = {[1; 2], [], NaN, Inf}
    p = sphereProblem(2);
    p.a = [1 1];
    p.b = bad{1};
    cases(end + 1) = newCase(sprintf('b %s beside a', mat2str(bad{1})), {1, 1e-6, 200, p}, ...
                             'refused');
  end

  % The scalar callArguments: wrong classes, sizes, empty, NaN, Inf. Numeric classes other than
  % double are converted; the first element of an array is read.
  scalars = {'rhostart', 1; 'rhoend', 1e-6; 'niter', 200};
  for i = 1:rows(scalars)
    for k = 1:rows(wrongClasses)
      callArguments = {1, 1e-6, 200, sphereProblem(2)};
      callArguments{i} = wrongClasses{k, 2}(scalars{i, 2});
      expected = 'refused';
      if any(strcmp(wrongClasses{k, 1}, {'int32', 'single'})), expected = 'ran'; end
      cases(end + 1) = newCase(sprintf('%s as %s', scalars{i, 1}, wrongClasses{k, 1}), ...
                               callArguments, expected);
    end
    for bad = {[], NaN, Inf, -Inf}
      callArguments = {1, 1e-6, 200, sphereProblem(2)};
      callArguments{i} = bad{1};
      cases(end + 1) = newCase(sprintf('%s %s', scalars{i, 1}, mat2str(bad{1})), callArguments, ...
                               'refused');
    end
    callArguments = {1, 1e-6, 200, sphereProblem(2)};
    callArguments{i} = scalars{i, 2} * [1 2; 3 4];
    cases(end + 1) = newCase(sprintf('%s a matrix', scalars{i, 1}), callArguments, 'ran');
  end
  cases(end + 1) = newCase('rhoend -1', {1, -1, 200, sphereProblem(2)}, 'refused');
  cases(end + 1) = newCase('niter -5 (no limit)', {1, 1e-6, -5, sphereProblem(2)}, 'solved');
  cases(end + 1) = newCase('niter 1e300', {1, 1e-6, 1e300, sphereProblem(2)}, 'solved');
  p = sphereProblem(2);
  p.f = @(x, opt) shiftedSphere(x);
  for bad = {int8(1), {1}, struct(), @sin, 'text', sparse(1), 1i}
    cases(end + 1) = newCase(sprintf('opt a %s', class(bad{1})), ...
                             {1, 1e-6, 200, p, bad{1}}, 'solved');
  end

  % The user's function: every way it can misbehave, everywhere from the start on.
  p = sphereProblem(2);
  p.f = 'hostileObjective';
  for kind = {'nan', 'inf', 'minusInf', 'complex', 'empty', 'matrix', 'string', 'cell', ...
              'struct', 'handle', 'nothing', 'flagNaN', 'flagMatrix', 'flagInf', ...
              'errorAlways', 'errorAfterStart', 'error30', 'recursive', 'clearFunctions', ...
              'clearMex'}
    expected = 'ran';
    % An output never set is an undefined variable: a programming error.
    if strcmp(kind{1}, 'nothing'), expected = 'userError'; end
    cases(end + 1) = newCase(['objective ' kind{1}], {1, 1e-6, 200, p, kind{1}}, expected);
  end
  % A fatal exit with standard input a pipe that stays open: the wait for a key must not
  % block (the child reads from a pipe that stays open and empty; a block shows as the
  % timeout's 124).
  p = sphereProblem(2);
  p.bl = [-10; -10];
  cases(end + 1) = newCase('fatal exit with stdin open', {1, 1e-6, 200, p}, 'ran');
  cases(end).stdinOpen = true;
  p = sphereProblem(2);
  p.f = 'hostileObjective';
  cases(end + 1) = newCase('objective errorAlways with stdin open', ...
                           {1, 1e-6, 200, p, 'errorAlways'}, 'ran');
  cases(end).stdinOpen = true;
end

function c = newCase(name, callArguments, expected)
  c = struct('name', name, 'callArguments', {callArguments}, 'expected', expected, 'stdinOpen', false);
end

function p = withField(p, name, value)
  if strcmp(name, 'b') || strcmp(name, 'a')
    % a and b come together; the other one keeps its right value.
    p.a = [1 1];
    p.b = -100;
  end
  if strcmp(name, 'c')
    p.nNLConstraints = 1;
  end
  p.(name) = value;
end
