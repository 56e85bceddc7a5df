% make_matlabTalmir  Builds the matlabTalmir MEX file with mex, from MATLAB or GNU Octave.
%
% Compiles the core library (diagnostics/, numeric/, objective/, model/, solvers/, driver/,
% api/) and the gateway (gateway/) in one mex command into the folder build/ of the repository, and puts
% the help file matlabTalmir.m, the front talmir.m, talmirPlot.m and the batch helpers
% talmirEvaluateBatch.m and talmirSafeCall.m beside the MEX file.
% The language level (C++17) is passed as each compiler understands it: CXXFLAGS for GCC
% and Clang, COMPFLAGS for MSVC. GCC and Clang also get the optimization flags of every build
% users run (tools/optimization-flags.txt: -O3 -DNDEBUG); MSVC keeps mex's /O2, its highest
% level. Only GNU Octave has been tried; the MATLAB branch follows MATLAB's documented mex
% options and has not been run. Afterwards:
%     addpath('<repository>/build');
%     help matlabTalmir
% On Linux, 'make mex' builds the same file for Octave through CMake.
% Runs as a script: its own variables all start with 'talmir', so that the caller's
% variables are left alone.

talmirRoot = fileparts(mfilename('fullpath'));
talmirSources = {};
for talmirFolder = {'diagnostics', 'numeric', 'objective', 'model', 'solvers', 'driver', 'api', 'gateway'}
  talmirListing = dir(fullfile(talmirRoot, talmirFolder{1}, '*.cpp'));
  for talmirIndex = 1:numel(talmirListing)
    talmirSources{end + 1} = fullfile(talmirRoot, talmirFolder{1}, talmirListing(talmirIndex).name);
  end
end
talmirOutput = fullfile(talmirRoot, 'build');
% The optimization flags: the lines of tools/optimization-flags.txt that are not comments.
talmirLines = regexp(fileread(fullfile(talmirRoot, 'tools', 'optimization-flags.txt')), '\r?\n', 'split');
talmirLines = strtrim(talmirLines);
talmirOptimization = strjoin(talmirLines(~cellfun(@isempty, talmirLines) & ...
                                         ~strncmp(talmirLines, '#', 1)), ' ');
if ~exist(talmirOutput, 'dir')
  mkdir(talmirOutput);
end

% Object files land in the current folder: build there.
talmirPrevious = cd(talmirOutput);
try
  if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex is mkoctfile --mex: compiler flags come from the environment; the later
    % -O3 wins over mkoctfile's -O2.
    talmirFlags = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' talmirOptimization ' -std=c++17']);
    try
      mex(['-I' talmirRoot], '-o', fullfile(talmirOutput, 'matlabTalmir'), talmirSources{:});
    catch talmirError
      setenv('CXXFLAGS', talmirFlags);
      rethrow(talmirError);
    end
    setenv('CXXFLAGS', talmirFlags);
  else
    % The language level in the form of the selected compiler: MSVC (Windows) reads
    % COMPFLAGS and spells it /std:c++17; GCC (Linux) and Clang (macOS) read CXXFLAGS.
    talmirCompiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(talmirCompiler)
      error('make_matlabTalmir:noCompiler', 'No C++ compiler is selected: run mex -setup C++.');
    end
    if ~isempty(strfind(lower(talmirCompiler(1).Manufacturer), 'microsoft'))
      talmirLevel = 'COMPFLAGS=$COMPFLAGS /std:c++17';
      talmirOptimizationLevel = 'OPTIMFLAGS=$OPTIMFLAGS';
    else
      talmirLevel = 'CXXFLAGS=$CXXFLAGS -std=c++17';
      talmirOptimizationLevel = ['CXXOPTIMFLAGS=$CXXOPTIMFLAGS ' talmirOptimization];
    end
    mex(['-I' talmirRoot], talmirLevel, talmirOptimizationLevel, '-outdir', talmirOutput, ...
        '-output', 'matlabTalmir', talmirSources{:});
  end
catch talmirError
  cd(talmirPrevious);
  rethrow(talmirError);
end
cd(talmirPrevious);

for talmirFile = {'matlabTalmir.m', 'talmir.m', 'talmirPlot.m', 'talmirEvaluateBatch.m', 'talmirSafeCall.m'}
  copyfile(fullfile(talmirRoot, 'octave', talmirFile{1}), fullfile(talmirOutput, talmirFile{1}));
end
fprintf('Built %s\nAdd it to the path with: addpath(''%s'')\n', ...
        fullfile(talmirOutput, ['matlabTalmir.' mexext()]), talmirOutput);
clear talmirRoot talmirLines talmirOptimization talmirOptimizationLevel talmirSources ...
      talmirFolder talmirListing talmirOutput talmirPrevious talmirFlags talmirError ...
      talmirIndex talmirCompiler talmirLevel talmirFile
