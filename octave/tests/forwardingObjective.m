function varargout = forwardingObjective(x)
% forwardingObjective  A wrapper that hands nargout on to shiftedSphere, a function of one
% output: asked for two outputs it raises "called with too many outputs".
  [varargout{1:nargout}] = shiftedSphere(x);
end
