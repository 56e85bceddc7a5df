function [text, failedCount] = failureReport(id, funcCount)
% failureReport  How many evaluations of fun and calls of nonlcon failed in the run, with
% the last error of each ('' when none failed), for the summary line and output.message; and
% failedCount, their sum (output.failedCount).
  evaluated = runRecords('evaluated', id);
  funFailed = sum(isnan(evaluated(:, end)));
  nonlconFailed = runRecords('failedConstraints', id);
  failedCount = funFailed + nonlconFailed;
  text = '';
  if funFailed > 0
    text = sprintf(' %d of the %d evaluations of fun failed; the last error: %s', funFailed, ...
                   funcCount, finished(runRecords('get', id, 'lastError'), ...
                                       'a value that is not a real finite scalar'));
  end
  if nonlconFailed > 0
    text = sprintf('%s %d of the %d calls of nonlcon failed; the last error: %s', text, ...
                   nonlconFailed, runRecords('get', id, 'nonlconCount'), ...
                   finished(runRecords('get', id, 'lastConstraintError'), 'none kept'));
  end
end

function text = finished(text, fallback)
  % The quoted message as a sentence.
  if isempty(text)
    text = fallback;
  end
  text = strtrim(text);
  if ~any(text(end) == '.!?')
    text = [text, '.'];
  end
end
