% make_matlabTalmir  Builds the matlabTalmir MEX file with mex, from MATLAB or GNU Octave.
%
% Compiles the core library (diagnostics/, numeric/, objective/, model/, solvers/, driver/) and the
% gateway (gateway/) in one mex command into the folder build/ of the repository, and puts
% the help file matlabTalmir.m beside the MEX file. Afterwards:
%     addpath('<repository>/build');
%     help matlabTalmir
% On Linux, 'make mex' builds the same file for Octave through CMake.
% Runs as a script: its own variables all start with 'talmir', so that the caller's
% variables are left alone.

talmirRoot = fileparts(mfilename('fullpath'));
talmirSources = {};
for talmirFolder = {'diagnostics', 'numeric', 'objective', 'model', 'solvers', 'driver', 'gateway'}
  talmirListing = dir(fullfile(talmirRoot, talmirFolder{1}, '*.cpp'));
  for talmirIndex = 1:numel(talmirListing)
    talmirSources{end + 1} = fullfile(talmirRoot, talmirFolder{1}, talmirListing(talmirIndex).name);
  end
end
talmirOutput = fullfile(talmirRoot, 'build');
if ~exist(talmirOutput, 'dir')
  mkdir(talmirOutput);
end

% Object files land in the current folder: build there.
talmirPrevious = cd(talmirOutput);
try
  if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex is mkoctfile --mex: compiler flags come from the environment.
    talmirFlags = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++17']);
    try
      mex(['-I' talmirRoot], '-o', fullfile(talmirOutput, 'matlabTalmir'), talmirSources{:});
    catch talmirError
      setenv('CXXFLAGS', talmirFlags);
      rethrow(talmirError);
    end
    setenv('CXXFLAGS', talmirFlags);
  else
    mex(['-I' talmirRoot], 'CXXFLAGS=$CXXFLAGS -std=c++17', '-outdir', talmirOutput, ...
        '-output', 'matlabTalmir', talmirSources{:});
  end
catch talmirError
  cd(talmirPrevious);
  rethrow(talmirError);
end
cd(talmirPrevious);

copyfile(fullfile(talmirRoot, 'octave', 'matlabTalmir.m'), fullfile(talmirOutput, 'matlabTalmir.m'));
fprintf('Built %s\nAdd it to the path with: addpath(''%s'')\n', ...
        fullfile(talmirOutput, ['matlabTalmir.' mexext()]), talmirOutput);
clear talmirRoot talmirSources talmirFolder talmirListing talmirOutput talmirPrevious ...
      talmirFlags talmirError talmirIndex
