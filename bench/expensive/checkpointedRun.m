function checkpointedRun(file, stepTolerance)
% checkpointedRun  The run of expensiveBench that is killed from outside: sleepyQuartic
% (0.2 s per point) from 0 in 5 variables, one point after the other, writing its trace to
% the CheckpointFile file after every evaluation.
  opts = struct('Display', 'off', 'InitialStep', 0.5, 'StepTolerance', stepTolerance, ...
                'CheckpointFile', file);
  talmir(@sleepyQuartic, zeros(5, 1), [], [], [], [], [], [], [], opts);
end
