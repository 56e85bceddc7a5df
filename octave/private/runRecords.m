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
%   [Y, values] = runRecords('evaluated', id)
%   runRecords('constraint', id, y, c, ok)       the values c of one call of nonlcon at y (a row)
%   known = runRecords('lookup', id, y, recentOnly)  .found, .ok, .c, .mc
%   lines = runRecords('checkpoint', id, lines)  appends lines, returns every line
%   runRecords('set', id, name, value),  value = runRecords('get', id, name)
  persistent runs
  if isempty(runs)
    runs = {};
  end
  out = [];
  switch action
    case 'open'
      k = id;
      slot = struct('evaluationCount', 0, 'fY', zeros(0, k), 'fV', zeros(0, 1), ...
                    'constraintCount', 0, 'cY', zeros(0, k), 'cC', [], 'cOk', false(0, 1), ...
                    'lineCount', 0, 'lines', zeros(0, k + 2), ...
                    'last', [], 'lastError', '', 'nonlconCount', 0, 'mc', 0, ...
                    'c0', [], 'checkpointWarned', false, 'batchWarned', false, ...
                    'lastConstraintError', '', 'reportedIteration', []);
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
    case 'evaluations'
      [Y, values] = varargin{1:2};
      count = runs{id}.evaluationCount;
      m = size(Y, 1);
      if count + m > size(runs{id}.fY, 1)
        grow = max(count + m, 16);
        runs{id}.fY = [runs{id}.fY(1:count, :); zeros(grow, size(Y, 2))];
        runs{id}.fV = [runs{id}.fV(1:count); zeros(grow, 1)];
      end
      runs{id}.fY(count + 1:count + m, :) = Y;
      runs{id}.fV(count + 1:count + m) = values(:);
      runs{id}.evaluationCount = count + m;
    case 'evaluated'
      count = runs{id}.evaluationCount;
      out = [runs{id}.fY(1:count, :), runs{id}.fV(1:count)];
    case 'constraint'
      [y, c, ok] = varargin{1:3};
      count = runs{id}.constraintCount;
      if count == 0
        runs{id}.cC = zeros(0, numel(c));
      end
      if count + 1 > size(runs{id}.cY, 1)
        grow = max(count + 1, 16);
        runs{id}.cY = [runs{id}.cY(1:count, :); zeros(grow, numel(y))];
        runs{id}.cC = [runs{id}.cC(1:count, :); zeros(grow, size(runs{id}.cC, 2))];
        runs{id}.cOk = [runs{id}.cOk(1:count); false(grow, 1)];
      end
      runs{id}.cY(count + 1, :) = y;
      if ok
        runs{id}.cC(count + 1, :) = c(:)';
      else
        runs{id}.cC(count + 1, :) = NaN;
      end
      runs{id}.cOk(count + 1) = ok;
      runs{id}.constraintCount = count + 1;
      runs{id}.nonlconCount = runs{id}.nonlconCount + 1;
    case 'lookup'
      % The core measures every constraint at a point before it asks about another one, and
      % keeps what it measured: its questions are about the last point recorded, or a new
      % one (recentOnly). Everything recorded is searched for talmir's own questions.
      [y, recentOnly] = varargin{1:2};
      count = runs{id}.constraintCount;
      hit = [];
      if count > 0 && all(runs{id}.cY(count, :) == y)
        hit = count;
      elseif count > 1 && ~recentOnly
        hit = find(all(bsxfun(@eq, runs{id}.cY(1:count - 1, :), y), 2), 1, 'last');
      end
      out = struct('found', ~isempty(hit), 'ok', false, 'c', [], 'mc', runs{id}.mc);
      if ~isempty(hit)
        out.ok = runs{id}.cOk(hit);
        out.c = runs{id}.cC(hit, :)';
      end
    case 'checkpoint'
      lines = varargin{1};
      count = runs{id}.lineCount;
      m = size(lines, 1);
      if count + m > size(runs{id}.lines, 1)
        grow = max(count + m, 16);
        runs{id}.lines = [runs{id}.lines(1:count, :); zeros(grow, size(lines, 2))];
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
  end
end
