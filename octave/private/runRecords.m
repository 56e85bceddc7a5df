function out = runRecords(action, id, varargin)
% runRecords  The records of the calls of talmir in progress, one slot per call (a call may
% run inside the functions of another one), freed when the call ends: the evaluations of fun,
% the values of nonlcon, the lines of the checkpoint, what the core last reported, the last
% errors of the user's functions and the counts.
%
% Every change is made here, in place: no record is handed out and written back, and the
% tables grow by doubling, so that what a point costs does not grow with the run. What the
% calls read ('get') are small values, or a table once at the end of the run.
%
%   id = runRecords('open', k, checkpointLines)  k: columns of a point
%   runRecords('close', id)
%   runRecords('evaluations', id, Y, values)     one point per row of Y
%   lines = runRecords('evaluated', id)          [Y, values]
%   runRecords('constraint', id, y, c, ok)       the values c of one call of nonlcon at y (a row)
%   n = runRecords('failedConstraints', id)      the calls of nonlcon that failed
%   known = runRecords('lookup', id, y, recentOnly)  .found, .ok, .c, .mc
%   known = runRecords('lookupOne', id, y, J)     .found, .ok, .value: c_J at the last point
%   lines = runRecords('checkpoint', id, lines)  appends lines, returns every line
%   runRecords('set', id, name, value),  value = runRecords('get', id, name)
  persistent runs
  if isempty(runs)
    runs = {};
  end
  out = [];
  switch action
    case 'lookup'
      % The core measures every constraint at a point before it asks about another one, and
      % keeps what it measured: its questions are about the last point recorded, or a new
      % one (recentOnly). Everything recorded is searched for talmir's own questions.
      [y, recentOnly] = varargin{1:2};
      count = runs{id}.constraintCount;
      k = numel(y);
      hit = [];
      if count > 0 && all(runs{id}.constraints(count, 1:k) == y)
        hit = count;
      elseif count > 1 && ~recentOnly
        hit = find(all(bsxfun(@eq, runs{id}.constraints(1:count - 1, 1:k), y), 2), 1, 'last');
      end
      out = struct('found', ~isempty(hit), 'ok', false, 'c', [], 'mc', runs{id}.mc);
      if ~isempty(hit)
        out.ok = runs{id}.constraints(hit, k + 1) == 1;
        out.c = runs{id}.constraints(hit, k + 2:end)';
      end
    case 'lookupOne'
      % The value c_J of the last point recorded, when it is y (the core asks for every J at
      % a point before it asks about another one): one value, not the line of all m, so
      % that the core's m questions at a point cost O(m), not O(m^2).
      [y, J] = varargin{1:2};
      count = runs{id}.constraintCount;
      k = numel(y);
      out = struct('found', false, 'ok', false, 'value', NaN);
      if count > 0 && all(runs{id}.constraints(count, 1:k) == y)
        out.found = true;
        out.ok = runs{id}.constraints(count, k + 1) == 1;
        out.value = runs{id}.constraints(count, k + 1 + J);
      end
    case 'constraint'
      % One line [y, ok, c']: c is NaN where nonlcon failed.
      [y, c, ok] = varargin{1:3};
      count = runs{id}.constraintCount;
      if ~ok
        c = NaN(runs{id}.mc, 1);
      end
      line = [y, double(ok), c(:)'];
      if count + 1 > size(runs{id}.constraints, 1)
        runs{id}.constraints = [runs{id}.constraints(1:count, :); zeros(max(count + 1, 16), numel(line))];
      end
      runs{id}.constraints(count + 1, :) = line;
      runs{id}.constraintCount = count + 1;
      runs{id}.nonlconCount = runs{id}.nonlconCount + 1;
    case 'evaluations'
      % Lines [y, f], one per point (f NaN where fun failed).
      lines = [varargin{1}, varargin{2}(:)];
      count = runs{id}.evaluationCount;
      m = size(lines, 1);
      if count + m > size(runs{id}.evaluations, 1)
        runs{id}.evaluations = [runs{id}.evaluations(1:count, :); zeros(max(count + m, 16), size(lines, 2))];
      end
      runs{id}.evaluations(count + 1:count + m, :) = lines;
      runs{id}.evaluationCount = count + m;
    case 'evaluated'
      out = runs{id}.evaluations(1:runs{id}.evaluationCount, :);
    case 'failedConstraints'
      count = runs{id}.constraintCount;
      k = size(runs{id}.evaluations, 2) - 1;
      out = 0;
      if count > 0
        out = sum(runs{id}.constraints(1:count, k + 1) == 0);
      end
    case 'checkpoint'
      lines = varargin{1};
      count = runs{id}.lineCount;
      m = size(lines, 1);
      if count + m > size(runs{id}.lines, 1)
        runs{id}.lines = [runs{id}.lines(1:count, :); zeros(max(count + m, 16), size(lines, 2))];
      end
      runs{id}.lines(count + 1:count + m, :) = lines;
      runs{id}.lineCount = count + m;
      if nargout > 0
        out = runs{id}.lines(1:count + m, :);
      end
    case 'set'
      runs{id}.(varargin{1}) = varargin{2};
    case 'get'
      out = runs{id}.(varargin{1});
    case 'open'
      k = id;
      slot = struct('evaluationCount', 0, 'evaluations', zeros(0, k + 1), ...
                    'constraintCount', 0, 'constraints', [], ...
                    'lineCount', 0, 'lines', zeros(0, k + 2), ...
                    'last', [], 'lastError', '', 'nonlconCount', 0, 'mc', 0, 'mIneq', 0, 'meq', 0, ...
                    'c0', [], 'checkpointWarned', false, 'batchWarned', false, ...
                    'lastConstraintError', '', 'reportedIteration', [], 'endingError', [], ...
                    'repeatedCalls', 0);
      free = find(cellfun(@isempty, runs), 1);
      if isempty(free)
        free = numel(runs) + 1;
      end
      runs{free} = slot;
      out = free;
      if nargin > 2 && ~isempty(varargin{1})
        runRecords('checkpoint', free, varargin{1});
      end
    case 'close'
      runs{id} = [];
  end
end
