function assertText(actual, expected, what)
% assertText  Fails unless the two texts are identical, showing both with visible line feeds.
  if ~ischar(actual) || ~strcmp(actual, expected)
    error('%s: text differs.\n  expected: "%s"\n  actual:   "%s"', what, ...
          strrep(expected, sprintf('\n'), '\n'), strrep(actual, sprintf('\n'), '\n'));
  end
end
