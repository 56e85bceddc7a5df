function cases = test_honestMexInterrupts()
% Ctrl-C with the objectives people write: SIGINT reaches a run whose time goes into the
% optimizer's own work between cheap calls, and a run nested in the objective of another.
% Each run is endless (interruptRun.sh): only the interrupt can end it.
  cases = {@interruptEndsCheapLongAndNestedRuns};
end

function interruptEndsCheapLongAndNestedRuns()
  here = fileparts(mfilename('fullpath'));
  mexDir = fileparts(which('matlabTalmir'));
  % 'cheap, one BLAS thread': with no thread of a multi-threaded BLAS to accept SIGINT (a
  % single core, taskset -c 0), only Octave's own signal thread took it and the run went on
  % for ever; the environment variable gives that case on any machine.
  runs = {'cheap', ''; 'large', ''; 'nested', ''; 'cheap', 'OPENBLAS_NUM_THREADS=1 '};
  for k = 1:rows(runs)
    name = runs(k, 1);
    [status, output] = system(sprintf('%sbash %s/interruptRun.sh %s %s', runs{k, 2}, here, ...
                                      mexDir, name{1}));
    back = regexp(output, 'BACK after the signal: ([^\n]*)', 'tokens', 'once');
    if ~isempty(back)
      printf('    interrupt (%s run): back %s\n', name{1}, back{1});
    end
    assert(status == 0 && ~isempty(strfind(output, 'INTERRUPT=ok')), ...
           '%s run: after SIGINT Octave did not come back, or the next call failed:\n%s', ...
           name{1}, output(max(1, end - 1500):end));
  end
end
