function f = alwaysFails(x)
% alwaysFails  An objective that has no value anywhere.
  error('alwaysFails:noValue', 'alwaysFails: no value anywhere');
end
