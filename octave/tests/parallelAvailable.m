function available = parallelAvailable(caseName)
% parallelAvailable  Whether parcellfun (Octave's package parallel) can be used, loading the
% package when it is installed; otherwise prints that the parallel part of caseName is skipped.
  available = exist('parcellfun', 'file') == 2;
  if ~available
    try
      pkg('load', 'parallel');
      available = exist('parcellfun', 'file') == 2;
    catch
    end
  end
  if ~available
    printf('SKIPPED part of %s: the Octave package parallel (octave-parallel) is not installed\n', ...
           caseName);
  end
end
