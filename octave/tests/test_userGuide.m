function cases = test_userGuide()
% Every example of docs/user-guide.md (the blocks marked octave) runs as printed; each one
% checks its own results with assert.
  cases = {@everyExampleOfTheGuideRuns};
end

function everyExampleOfTheGuideRuns()
  here = fileparts(mfilename('fullpath'));
  text = fileread(fullfile(here, '..', '..', 'docs', 'user-guide.md'));
  blocks = regexp(text, '```octave\n(.*?)```', 'tokens');
  assert(numel(blocks) >= 6, 'only %d examples found in the guide', numel(blocks));
  failures = {};
  for i = 1:numel(blocks)
    try
      runExample(blocks{i}{1});
    catch err
      failures{end + 1} = sprintf('example %d (%s): %s', i, firstLine(blocks{i}{1}), err.message);
    end
  end
  assert(isempty(failures), '%s', strjoin(failures, '; '));
end

function runExample(code)
  % A workspace of its own for each example; what it prints is not shown.
  evalc(code);
end

function line = firstLine(code)
  line = strtrim(strtok(code, sprintf('\n')));
end
