function runTests()
% runTests  Runs the Octave tests of the matlabTalmir MEX file: every case listed by the
% files octave/tests/test_*.m. The MEX file must be on the path: make test-octave builds it
% into build/ and runs  addpath('<repository>/build'); run('<repository>/octave/runTests.m')
% Prints one line per failed case and closes with the line 'N passed, M failed'; exits
% Octave with status 1 when a case failed.
  here = fileparts(mfilename('fullpath'));
  testDir = fullfile(here, 'tests');
  % The tests run in their own folder: from octave/, the help file matlabTalmir.m lying
  % there would shadow the MEX file.
  previousDir = cd(testDir);
  restoreDir = onCleanup(@() cd(previousDir));

  if isempty(which('matlabTalmir')) || isempty(strfind(which('matlabTalmir'), '.mex'))
    printf('matlabTalmir.mex is not on the path: run make mex and add build/ to the path.\n');
    printf('0 passed, 1 failed\n');
    exit(1);
  end

  passed = 0;
  failed = 0;
  files = dir(fullfile(testDir, 'test_*.m'));
  for f = 1:numel(files)
    [~, fileName] = fileparts(files(f).name);
    cases = feval(fileName);
    for k = 1:numel(cases)
      caseName = sprintf('%s/%s', fileName, func2str(cases{k}));
      try
        cases{k}();
        passed = passed + 1;
      catch err
        failed = failed + 1;
        printf('FAILED %s: %s\n', caseName, err.message);
      end
    end
  end
  printf('%d passed, %d failed\n', passed, failed);
  if failed > 0
    exit(1);
  end
end
