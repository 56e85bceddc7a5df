function cases = test_resume()
% p.initialTrace: the trace of an earlier call is loaded into the record before the run, so
% that the points it holds are taken from it instead of being evaluated again; traces that
% cannot belong to the problem are refused.
  cases = {@resumingAFinishedRunEvaluatesNothing, ...
           @resumingWithASmallerRhoendEvaluatesOnlyNewPoints, ...
           @resumingFromPartOfATraceGivesTheUninterruptedRun, ...
           @startPointThatFailedInTheTraceIsEvaluatedAgain, @tracesOfAnotherProblemAreRefused};
end

% Four variables, automatic rescaling (the default): the record is read through the
% change of coordinates.
function p = resumeProblem()
  p.xstart = [0.5; -1; 2; 0];
  p.f = 'recordingQuartic';
end

function [xo, trace, points, text] = solve(p, rhoEnd)
  global TALMIR_TEST_POINTS
  TALMIR_TEST_POINTS = zeros(0, numel(p.xstart));
  [text, xo, ~, ~, trace] = runTalmir(4, 0.5, rhoEnd, 0, p);
  assert(isequal(size(xo), [numel(p.xstart) 1]), 'no solution:\n%s', text);
  points = TALMIR_TEST_POINTS;
end

function resumingAFinishedRunEvaluatesNothing()
  [xo, trace] = solve(resumeProblem(), 1e-4);
  p = resumeProblem();
  p.initialTrace = trace;
  [xoAgain, traceAgain, points] = solve(p, 1e-4);
  assert(rows(points) == 0, '%d points of the trace were evaluated again', rows(points));
  assert(isequal(traceAgain, trace), 'the trace changed');
  assert(isequal(xoAgain, xo), 'another solution');
end

function resumingWithASmallerRhoendEvaluatesOnlyNewPoints()
  [~, trace] = solve(resumeProblem(), 1e-3);
  [xoFresh, ~, freshPoints] = solve(resumeProblem(), 1e-7);
  p = resumeProblem();
  p.initialTrace = trace;
  [xo, traceResumed, points] = solve(p, 1e-7);
  n = numel(p.xstart);
  assert(~any(ismember(points, trace(:, 1:n), 'rows')), 'a recorded point was evaluated again');
  assert(isequal(traceResumed(1:rows(trace), :), trace), 'the trace does not begin with the earlier one');
  assert(rows(traceResumed) == rows(trace) + rows(points), 'the trace misses evaluations');
  % The resumed run is the fresh run with rhoend 1e-7: it takes the points that the two runs
  % share from the trace (the runs part where their rho schedules differ) and evaluates
  % the others.
  assert(isequal(xo, xoFresh), 'the resumed run found %s, the fresh one %s', ...
         mat2str(xo', 17), mat2str(xoFresh', 17));
  assert(rows(points) < rows(freshPoints), '%d new evaluations against %d for the fresh run', ...
         rows(points), rows(freshPoints));
  assert(all(ismember(points, freshPoints, 'rows')), 'a point the fresh run does not evaluate');
end

function resumingFromPartOfATraceGivesTheUninterruptedRun()
  % A run stopped after some of its evaluations (a checkpoint) and resumed from their
  % trace evaluates exactly the rest, and ends as the uninterrupted run.
  [xo, trace] = solve(resumeProblem(), 1e-6);
  for kept = [1, 8, 15, round(rows(trace) / 2), rows(trace) - 1]
    p = resumeProblem();
    p.initialTrace = trace(1:kept, :);
    [xoResumed, traceResumed, points] = solve(p, 1e-6);
    assert(isequal(traceResumed, trace), '%d lines kept: the trace differs', kept);
    assert(rows(points) == rows(trace) - kept, '%d lines kept: %d evaluations', kept, rows(points));
    assert(isequal(xoResumed, xo), '%d lines kept: another solution', kept);
  end
end

function startPointThatFailedInTheTraceIsEvaluatedAgain()
  % A trace whose only line of the start point failed (a passing fault of the machine):
  % the start point is evaluated again instead of starting from its NaN.
  p = resumeProblem();
  n = numel(p.xstart);
  p.initialTrace = [p.xstart', NaN, 1];
  [xo, trace, points] = solve(p, 1e-3);
  assert(isequal(points(1, :), p.xstart'), 'the start point was not evaluated first');
  assert(isequaln(trace(1, :), [p.xstart', NaN, 1]), 'the line of the trace was lost');
  assert(isequal(trace(2, :), [p.xstart', recordingQuartic(p.xstart), 0]), ...
         'the new evaluation of the start point is not the next line');
  assert(max(abs(xo - (1:n)')) < 1e-2, 'wrong solution %s', mat2str(xo'));
end

function tracesOfAnotherProblemAreRefused()
  good = [0.5, -1, 2, 0, 3.5, 0];
  columnsText = ' columns, but a trace of this problem (n = 4) has n+2 = 6: the point, the value, the error flag.';
  cases = {
    [good, 0],               ['''parameter.initialTrace'' has 7' columnsText]
    good(:, 1:5),            ['''parameter.initialTrace'' has 5' columnsText]
    [good; 1, NaN, 0, 0, 1, 0], 'line 2 of ''parameter.initialTrace'' has a coordinate that is NaN or infinite.'
    [good; 1, 2, -Inf, 0, 1, 0], 'line 2 of ''parameter.initialTrace'' has a coordinate that is NaN or infinite.'
    [good; 1, 2, 3, 4, 1, 0.5], 'line 2 of ''parameter.initialTrace'' has an error flag that is not a whole number.'
    [good; 1, 2, 3, 4, 1, NaN], 'line 2 of ''parameter.initialTrace'' has an error flag that is not a whole number.'
    [1, 2, 3, 4, NaN, 0],    'line 1 of ''parameter.initialTrace'' has a successful evaluation (error flag 0) whose value is not finite.'
    {good},                  '''parameter.initialTrace'' must be a real, non-sparse double matrix: one line per evaluation, the point, the value and the error flag (the fourth result of an earlier call).'
    single(good),            '''parameter.initialTrace'' must be a real, non-sparse double matrix: one line per evaluation, the point, the value and the error flag (the fourth result of an earlier call).'
  };
  global TALMIR_TEST_POINTS
  for k = 1:rows(cases)
    p = resumeProblem();
    p.initialTrace = cases{k, 1};
    TALMIR_TEST_POINTS = zeros(0, 4);
    text = runTalmir(1, 0.5, 1e-3, 0, p);
    assertContains(text, ['TALMIR ERROR: ' cases{k, 2} sprintf('\n')], sprintf('case %d', k));
    assert(rows(TALMIR_TEST_POINTS) == 0, 'case %d: the objective was called', k);
  end
  % A trace with no lines, and a failed line with a NaN value, are accepted.
  for trace = {[], zeros(0, 6), [1, 2, 3, 4, NaN, 1]}
    p = resumeProblem();
    p.initialTrace = trace{1};
    solve(p, 1e-2);
  end
end
