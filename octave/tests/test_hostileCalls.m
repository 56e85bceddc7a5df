function cases = test_hostileCalls()
% Hostile calls, each in a child octave-cli so that a crash of one cannot hide the others
% (hostileCases.m holds the table, hostileCase.m runs one case): every case must end with
% its expected outcome, the child must exit normally and the session must still solve a
% problem afterwards. Then the cases that need to look inside one session.
  cases = {@everyHostileCallEndsAsExpectedAndLeavesTheSessionUsable, ...
           @keptPointsDoNotChangeAfterwards, @interruptGivesControlBackAndTheNextCallWorks};
end

function everyHostileCallEndsAsExpectedAndLeavesTheSessionUsable()
  kChildTimeout = 120;  % seconds; a hang (a wait for a key, a run without end) shows as 124
  here = fileparts(mfilename('fullpath'));
  mexDir = fileparts(which('matlabTalmir'));
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  table = hostileCases();
  % The children run kParallelChildren at a time from a shell script; each writes its output
  % and its exit status to files of its own.
  kParallelChildren = 4;
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() system(['rm -rf ' work]));
  script = fopen(fullfile(work, 'children.sh'), 'w');
  for k = 1:numel(table)
    command = sprintf(['timeout %d %s --no-gui --no-history --norc --eval ', ...
                       '"addpath(''%s''); cd(''%s''); hostileCase(%d)"'], ...
                      kChildTimeout, octave, mexDir, here, k);
    if table(k).stdinOpen
      % A pipe that stays open and never delivers a character: a process in the background
      % holds its write end until the child has returned (it is ended then), or at the
      % latest until the script of the children ends, however long the child takes.
      % The status recorded is the child's.
      command = sprintf(['{ tail -f /dev/null --pid=$$ & echo $! > %s/writer%d; } | %s; ', ...
                         'status=$?; kill $(cat %s/writer%d); (exit $status)'], work, k, ...
                        command, work, k);
    else
      command = [command ' </dev/null'];
    end
    fprintf(script, '({ %s; } > %s/out%d 2>&1; echo $? > %s/status%d) &\n', command, work, k, ...
            work, k);
    if mod(k, kParallelChildren) == 0 || k == numel(table)
      fprintf(script, 'wait\n');
    end
  end
  fclose(script);
  system(sprintf('bash %s/children.sh', work));

  failures = {};
  for k = 1:numel(table)
    c = table(k);
    output = fileread(sprintf('%s/out%d', work, k));
    status = str2double(fileread(sprintf('%s/status%d', work, k)));
    outcome = regexp(output, 'OUTCOME=(\w+)', 'tokens', 'once');
    if isempty(outcome), outcome = {'none'}; end
    expected = {c.expected};
    if strcmp(c.expected, 'ran'), expected = {'solved', 'fatal'}; end
    problems = {};
    if status ~= 0, problems{end + 1} = sprintf('exit status %d', status); end
    if ~any(strcmp(outcome{1}, expected))
      problems{end + 1} = sprintf('outcome %s, expected %s', outcome{1}, c.expected);
    end
    if isempty(strfind(output, 'SESSION=ok'))
      problems{end + 1} = 'the session did not solve the next problem';
    end
    if ~isempty(problems)
      tail = output(max(1, end - 400):end);
      failures{end + 1} = sprintf('case %d (%s): %s\n%s', k, c.name, strjoin(problems, '; '), tail);
    end
  end
  printf('    hostile calls: %d cases, %d failed\n', numel(table), numel(failures));
  assert(isempty(failures), '%d of %d hostile calls failed:\n%s', numel(failures), ...
         numel(table), strjoin(failures, '\n'));
end

function keptPointsDoNotChangeAfterwards()
  % The function keeps the array it was given and a copy of it; at the end every kept array
  % must still equal its copy, and the points must be the trace's points in order.
  global TALMIR_TEST_KEPT
  TALMIR_TEST_KEPT = {};
  p = sphereProblem(2);
  p.f = 'hostileObjective';
  [text, xo, ~, ~, trace] = runTalmir(4, 1, 1e-6, 200, p, 'keepPoint');
  assert(isequal(size(xo), [2 1]), 'no solution:\n%s', text);
  kept = TALMIR_TEST_KEPT;
  assert(numel(kept) == rows(trace), '%d points kept, %d evaluations recorded', numel(kept), ...
         rows(trace));
  for i = 1:numel(kept)
    assert(isequal(kept{i}{1}, kept{i}{2}), 'the point kept at call %d changed afterwards', i);
    assert(isequal(kept{i}{1}', trace(i, 1:2)), 'the point of call %d is not in the trace', i);
  end
end

function interruptGivesControlBackAndTheNextCallWorks()
  % SIGINT while the user's function runs (an interactive octave-cli driven through a pipe;
  % the run is endless, the function takes 1 s per call).
  here = fileparts(mfilename('fullpath'));
  [status, output] = system(sprintf('bash %s/interruptRun.sh %s slow', here, ...
                                    fileparts(which('matlabTalmir'))));
  assert(status == 0 && ~isempty(strfind(output, 'INTERRUPT=ok')), ...
         'after SIGINT Octave did not come back, or the next call failed:\n%s', ...
         output(max(1, end - 1500):end));
end
