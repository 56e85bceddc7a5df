function figures = soak()
% soak  1,000 consecutive calls of matlabTalmir in one session: successes over 25 sizes,
% fatal exits, argument errors and objectives that fail, with the resident memory of the
% session after a first round (the high-water mark of the sizes used) and at the end. The
% memory must not grow with the number of calls: the end may exceed the first round by at
% most kAllowedGrowthKB. Run by test_soak (make test) and make soak; prints the figures.
  kCalls = 1000;
  kAllowedGrowthKB = 2048;  % 2 MB: the interpreter's own caches settle within this
  problems = soakProblems();
  for k = 1:numel(problems)  % one round: every size and every kind of ending
    evalc('[r{1:4}] = matlabTalmir(problems{k}{:});');
  end
  start = residentKB();
  tic;
  for call = 1:kCalls
    evalc('[r{1:4}] = matlabTalmir(problems{mod(call - 1, numel(problems)) + 1}{:});');
    if call == kCalls / 2, half = residentKB(); end
  end
  finish = residentKB();
  printf(['    soak: %d calls in %.1f s; resident memory %d kB after the first round, %d kB ', ...
          'after %d calls, %d kB at the end (%+d kB)\n'], kCalls, toc, start, half, kCalls / 2, ...
         finish, finish - start);
  clear mex
  printf('    soak: after clear mex %d kB\n', residentKB());
  figures = struct('start', start, 'half', half, 'finish', finish);
  assert(finish - start <= kAllowedGrowthKB, 'the resident memory grew by %d kB over %d calls', ...
         finish - start, kCalls);
end

function problems = soakProblems()
  problems = {};
  for n = 1:25  % successes of distinct sizes
    problems{end + 1} = {1, 1e-4, 30, sphereProblem(n)};
  end
  p = sphereProblem(2);
  p.bl = [-5; -5];
  problems{end + 1} = {1, 1e-4, 30, p};  % a fatal exit (the constrained step)
  p = sphereProblem(2);
  p.f = 'alwaysFails';
  problems{end + 1} = {1, 1e-4, 30, p};  % the start fails: a fatal exit
  p = sphereProblem(2);
  p.f = 'hostileObjective';
  problems{end + 1} = {1, 1e-4, 30, p, 'error30'};  % 30 % of the evaluations fail
  problems{end + 1} = {1, 1e-4, 30, p, 'nan'};      % no value anywhere
  problems{end + 1} = {1e-4, 1, 30, sphereProblem(2)};  % argument error: rhoend > rhostart
  problems{end + 1} = {1, 1e-4, 30, struct('xstart', [])};  % argument error: empty xstart
  problems{end + 1} = {1, 1e-4, 30, sphereProblem(300)};     % beyond the size limit
end

function kb = residentKB()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
