function varargout = varargoutSphere(x)
% varargoutSphere  shiftedSphere declared with varargout; sets the error output only when
% it is asked for.
  varargout{1} = shiftedSphere(x);
  if nargout > 1
    varargout{2} = 0;
  end
end
