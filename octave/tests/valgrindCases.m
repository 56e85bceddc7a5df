function valgrindCases()
% valgrindCases  The end-to-end cases that make valgrind runs under memcheck: a solved
% problem with each rescaling mode, a fatal exit, argument and problem errors, an objective
% that fails on a random 30 % and one that fails everywhere, a re-entrant objective, a
% programming error mid-run, and clear mex. Few and small: memcheck slows Octave down some
% fifty times.
  p = sphereProblem(3);
  evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, p);');
  q = rmfield(p, 'scalingFactor');
  evalc('[r{1:4}] = matlabTalmir(0.1, 1e-6, 100, q);');
  q.scalingFactor = [1; 2; 3];
  evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, q);');
  q = p;
  q.bl = -ones(3, 1);
  evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, q);');
  evalc('[r{1:4}] = matlabTalmir(1e-3, 1, 100, p);');
  evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, struct(''xstart'', []));');
  evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, sphereProblem(300));');
  evalc('[r{1:5}] = matlabTalmir(1, 1e-6, 100, p);');
  q = p;
  q.f = 'hostileObjective';
  for kind = {'error30', 'errorAlways', 'recursive', 'nan', 'matrix', 'clearMex'}
    evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 60, q, kind{1});');
  end
  % A programming error mid-run: the run ends through the error raised in the caller.
  q = sphereProblem(2);
  q.f = 'misspeltObjective';
  try
    evalc('[r{1:4}] = matlabTalmir(1, 1e-6, 100, q);');
  catch
  end
  clear mex
  xo = matlabTalmir(1, 1e-6, 100, p);
  assert(max(abs(xo - [1; 2; 3])) < 1e-6, 'the last call did not solve its problem');
  printf('valgrindCases: done\n');
end
