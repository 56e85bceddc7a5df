function assertContains(text, part, what)
% assertContains  Fails unless part occurs in text.
  if isempty(strfind(text, part))
    error('%s: "%s" not found in "%s"', what, strrep(part, sprintf('\n'), '\n'), ...
          strrep(text, sprintf('\n'), '\n'));
  end
end
