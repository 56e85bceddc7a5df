function [text, varargout] = runTalmir(nOutputs, varargin)
% runTalmir  Calls matlabTalmir with the given arguments, asking for nOutputs results, and
% returns what it printed together with the results.
  callArguments = varargin;
  results = cell(1, nOutputs);
  if nOutputs == 0
    text = evalc('matlabTalmir(callArguments{:});');
  else
    text = evalc('[results{1:nOutputs}] = matlabTalmir(callArguments{:});');
  end
  varargout = results;
end
