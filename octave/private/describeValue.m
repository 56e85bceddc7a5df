function text = describeValue(v)
% describeValue  'a 2-by-3 double array', 'a 1-by-5 char array', ... for the messages about
% what a user's function returned.
  dims = sprintf('%d-by-', size(v));
  text = sprintf('a %s %s array', dims(1:end - 4), class(v));
end
