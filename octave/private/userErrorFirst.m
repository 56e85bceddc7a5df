function userErrorFirst(id)
% userErrorFirst  Raises the error that ends the run, when one was recorded (a programming
% error of fun or nonlcon, or nonlcon changing the number of its values): the user's own
% error, identifier and message kept. Every call of the core's functions after it raises it
% again at once, without calling the user's function: the core ends the run through it (or,
% where it counts the error as a failed point, the output function stops the run at the end
% of the iteration).
  err = runRecords('get', id, 'endingError');
  if ~isempty(err)
    rethrow(err);
  end
end
