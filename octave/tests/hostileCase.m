function hostileCase(k)
% hostileCase  Runs case k of hostileCases() in this (child) session and prints
%   OUTCOME=<refused|solved|fatal|userError|hostError> and, after a normal call that must solve
%   sphereProblem(2), SESSION=ok. test_hostileCalls starts one child per case.
  cases = hostileCases();
  c = cases(k);
  results = cell(1, 4);
  try
    text = evalc('[results{1:4}] = matlabTalmir(c.callArguments{:});');
    empty = all(cellfun(@(r) isa(r, 'double') && isequal(size(r), [0 0]), results));
    if ~empty
      outcome = 'solved';
    elseif ~isempty(strfind(text, 'Unexpected exit of TALMIR'))
      outcome = 'fatal';
    elseif ~isempty(regexp(text, '(TALMIR ERROR|ERROR: you must|ERROR: You cannot)', 'once'))
      outcome = 'refused';
    else
      outcome = 'silentEmpty';
    end
  catch err
    % A programming error of the user's function is raised in the caller, the function named.
    outcome = 'hostError';
    if strncmp(err.message, 'TALMIR ERROR: ', 14)
      outcome = 'userError';
    end
    text = err.message;
  end
  printf('OUTCOME=%s\n', outcome);
  if ~any(strcmp(outcome, {'solved', 'fatal', 'refused', 'userError'}))
    printf('TEXT=%s\n', text);
  end

  kSolutionTolerance = 1e-6;  % a quadratic objective is modelled exactly
  evalc('xo = matlabTalmir(1, 1e-6, 200, sphereProblem(2));');
  if isequal(size(xo), [2 1]) && max(abs(xo - [1; 2])) < kSolutionTolerance
    printf('SESSION=ok\n');
  end
end
