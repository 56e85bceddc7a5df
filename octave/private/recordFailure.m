function recordFailure(problem, what, message)
% recordFailure  Keeps the last error of fun (what 'fun') or nonlcon ('nonlcon'), which the
% message of the run quotes with the number of failures, and tells it at once with Display
% 'iter'.
  field = 'lastError';
  if strcmp(what, 'nonlcon')
    field = 'lastConstraintError';
  end
  runRecords('set', problem.id, field, message);
  if problem.showFailures
    fprintf('talmir: %s failed: %s\n', what, message);
  end
end
