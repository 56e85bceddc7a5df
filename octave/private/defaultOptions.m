function opts = defaultOptions()
% defaultOptions  talmir's options with their defaults, the answer to talmir('defaults') (the
% defaults that depend on numel(x0) are []). Octave's optimset registers these names for
% every solver (PKG_ADD), and takes a name given to it for every registered name it is a
% prefix of: none of them may be a prefix of another registered name. MaxIterations is
% therefore left out in favour of its alias MaxIter, the name of Octave's own solvers
% (MaxIter was otherwise ambiguous in every optimset call of the session, for any solver);
% talmir itself reads both.
  opts = struct('Display', 'final', 'MaxFunctionEvaluations', [], 'MaxIter', Inf, ...
                'OutputFcn', [], 'TypicalX', [], 'InitialStep', 0.1, 'StepTolerance', 1e-6, ...
                'UseVectorized', false, 'UseParallel', false, 'InitialTrace', [], ...
                'CheckpointFile', [], 'HonourLinear', true, 'InitialPoints', [], ...
                'ProgrammingErrors', 'stop', 'ParallelConnections', []);
end
