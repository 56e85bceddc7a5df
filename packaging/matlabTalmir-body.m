
  % In the package the MEX file is __matlabTalmir__; this file carries the help text.
  if nargout == 0
    __matlabTalmir__(varargin{:});
  else
    [varargout{1:nargout}] = __matlabTalmir__(varargin{:});
  end
end
