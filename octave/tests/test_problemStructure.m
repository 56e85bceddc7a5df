function cases = test_problemStructure()
% The problem structure p: the messages of an unreadable structure, the checks made before
% any field is read, and the optional fields that are accepted.
  cases = {@structureErrorsPrintOneMessage, @fieldsAreCheckedBeforeTheyAreRead, ...
           @acceptedVariantsRun};
end

function checkRefused(p, message, what)
  texts = talmirTexts();
  [text, results{1:4}] = runTalmir(4, 0.1, 1e-3, 100, p);
  assertText(text, [texts.banner message], what);
  assertEmptyResults(results, 4, what);
end

function p = withField(p, varargin)
  for k = 1:2:numel(varargin)
    p.(varargin{k}) = varargin{k + 1};
  end
end

function structureErrorsPrintOneMessage()
  p = sphereProblem(2);
  cases = {
    rmfield(p, 'xstart'),                        'TALMIR ERROR: No ''parameter.xstart''.\n'
    rmfield(p, 'f'),                             'TALMIR ERROR: no ''parameter.f''.\n'
    withField(p, 'bl', [0; 0; 0]),               'TALMIR ERROR: wrong dimention for ''parameter.bl''.\n'
    withField(p, 'bu', 1),                       'TALMIR ERROR: wrong dimention for ''parameter.bu''.\n'
    withField(p, 'a', [1 2 3], 'b', 1),          'TALMIR ERROR: wrong number of Columns for ''parameter.a''.\n'
    withField(p, 'a', [1 2]),                    'TALMIR ERROR: no ''parameter.b''.\n'
    withField(p, 'a', [1 2; 3 4], 'b', [1; 2; 3]), ['TALMIR ERROR: number of lines in ''parameter.a'' ' ...
                                                  'and size of ''parameter.b'' do not agree.\n']
    withField(p, 'nNLConstraints', 1),           'TALMIR ERROR: no ''parameter.c''.\n'
    withField(p, 'scalingFactor', [1; 2; 3]),    'TALMIR ERROR: wrong dimension for ''parameter.scalingFactor''.\n'
  };
  for k = 1:rows(cases)
    checkRefused(cases{k, 1}, sprintf(cases{k, 2}), sprintf('structure case %d', k));
  end
end

function fieldsAreCheckedBeforeTheyAreRead()
  % Every array whose numbers are read must be a real, non-sparse double array; the user's
  % functions must be a name or a handle; NaN nowhere, infinite values only in the bounds.
  p = sphereProblem(2);
  xstartMessage = ['TALMIR ERROR: ''parameter.xstart'' must be a real, non-sparse double ' ...
                   'array of finite values.\n'];
  functionMessage = ['TALMIR ERROR: ''parameter.%s'' must be a function name (a character ' ...
                     'row) or a function handle.\n'];
  boundMessage = ['TALMIR ERROR: ''parameter.%s'' must be a real, non-sparse double array ' ...
                  'without NaN.\n'];
  matrixMessage = ['TALMIR ERROR: ''parameter.a'' must be a real, non-sparse double matrix ' ...
                   'of finite values.\n'];
  bMessage = ['TALMIR ERROR: ''parameter.b'' must be a real, non-sparse double array of ' ...
              'finite values.\n'];
  countMessage = ['TALMIR ERROR: ''parameter.nNLConstraints'' must be a whole number ' ...
                  'from 0 to 2147483647.\n'];
  factorMessage = ['TALMIR ERROR: ''parameter.scalingFactor'' must be a real, non-sparse ' ...
                   'double array of finite positive values.\n'];
  structMessage = 'TALMIR ERROR: ''parameter'' must be a 1-by-1 structure.\n';
  cases = {
    5,                                        structMessage
    [p p],                                    structMessage
    struct('xstart', {}),                     structMessage
    {p},                                      structMessage
    withField(p, 'xstart', int32([7; 7])),    xstartMessage
    withField(p, 'xstart', single([1; 2])),   xstartMessage
    withField(p, 'xstart', [1; 2i]),          xstartMessage
    withField(p, 'xstart', sparse([1; 2])),   xstartMessage
    withField(p, 'xstart', [1; NaN]),         xstartMessage
    withField(p, 'xstart', [Inf; 1]),         xstartMessage
    withField(p, 'xstart', 'ab'),             xstartMessage
    withField(p, 'xstart', {1, 2}),           xstartMessage
    withField(p, 'xstart', [true; false]),    xstartMessage
    withField(p, 'f', 3),                     sprintf(functionMessage, 'f')
    withField(p, 'f', ''),                    sprintf(functionMessage, 'f')
    withField(p, 'f', ['ab'; 'cd']),          sprintf(functionMessage, 'f')
    withField(p, 'f', {'shiftedSphere'}),     sprintf(functionMessage, 'f')
    withField(p, 'f', struct('name', 'x')),   sprintf(functionMessage, 'f')
    withField(p, 'bl', [0; NaN]),             sprintf(boundMessage, 'bl')
    withField(p, 'bl', int32([0; 0])),        sprintf(boundMessage, 'bl')
    withField(p, 'bu', sparse([1; 1])),       sprintf(boundMessage, 'bu')
    withField(p, 'bu', [1; 1i]),              sprintf(boundMessage, 'bu')
    withField(p, 'a', [1 Inf], 'b', 1),       matrixMessage
    withField(p, 'a', int16([1 1]), 'b', 1),  matrixMessage
    withField(p, 'a', ones(1, 2, 2), 'b', 1), matrixMessage
    withField(p, 'a', [1 1], 'b', NaN),       bMessage
    withField(p, 'a', [1 1], 'b', 'x'),       bMessage
    withField(p, 'nNLConstraints', -1),       countMessage
    withField(p, 'nNLConstraints', NaN),      countMessage
    withField(p, 'nNLConstraints', []),       countMessage
    withField(p, 'nNLConstraints', '1'),      countMessage
    withField(p, 'nNLConstraints', 3e9),      countMessage
    withField(p, 'nNLConstraints', 1, 'c', 7), sprintf(functionMessage, 'c')
    withField(p, 'scalingFactor', [1; 0]),    factorMessage
    withField(p, 'scalingFactor', [1; -2]),   factorMessage
    withField(p, 'scalingFactor', [1; NaN]),  factorMessage
    withField(p, 'scalingFactor', [1; Inf]),  factorMessage
    withField(p, 'scalingFactor', int32([1; 1])), factorMessage
  };
  for k = 1:rows(cases)
    checkRefused(cases{k, 1}, sprintf(cases{k, 2}), sprintf('input check case %d', k));
  end
end

function acceptedVariantsRun()
  % Fields that are optional, ignored or given in another accepted form: each run reaches
  % the solution c = (1, 2) of shiftedSphere.
  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  p = sphereProblem(2);
  cases = {
    withField(p, 'bl', [-Inf; -Inf], 'bu', [Inf; Inf])  % infinite bounds are no bounds
    withField(p, 'bl', -1.7e308 * [1; 1])                % the system's own "no bound"
    withField(p, 'nNLConstraints', 0)                    % no constraint: p.c not needed
    withField(p, 'b', 'ignored without p.a')             % p.b alone is not read
    withField(p, 'unknownField', {1, 2})                 % other fields are ignored
    withField(p, 'xstart', [0 0])                        % a row start point
    withField(p, 'f', "shiftedSphere")                   % a double-quoted string
  };
  for k = 1:numel(cases)
    [text, xo, vo] = runTalmir(2, 1, 1e-6, 200, cases{k});
    assert(isequal(size(xo), [2 1]), 'accepted case %d gave no solution:\n%s', k, text);
    assert(max(abs(xo - [1; 2])) < kSolutionTolerance, 'accepted case %d: wrong solution', k);
  end
end
