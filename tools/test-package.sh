#!/usr/bin/env bash
# Installs the package BUILD_DIR/talmir-VERSION.tar.gz into a temporary prefix, loads it,
# solves a problem through talmir and matlabTalmir, checks the help texts and removes it.
#   usage: bash tools/test-package.sh BUILD_DIR VERSION
set -euo pipefail
build_dir=$(cd "$1" && pwd)
tarball="$build_dir/talmir-$2.tar.gz"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cd "$prefix"
octave-cli --no-gui --no-history --norc --eval "
  pkg('prefix', '$prefix/packages', '$prefix/packages');
  pkg('local_list', '$prefix/octave_packages');
  pkg('install', '$tarball');
  pkg('load', 'talmir');
  [x, fval, exitflag] = talmir(@(x) sum((x - [1; 2]).^2), [0; 0], [], [], [], [], [], [], [], struct('Display', 'off'));
  assert(exitflag == 1 && max(abs(x - [1; 2])) < 1e-5, 'talmir through the package');
  lastwarn(''); options = optimset('CheckpointFile', 'run.mat', 'InitialStep', 0.2);
  assert(isempty(lastwarn()) && strcmp(options.CheckpointFile, 'run.mat'), 'optimset does not know talmir''s options');
  p.xstart = [0; 0]; p.f = @(x) sum((x - [1; 2]).^2); p.display = 'off';
  [xo, vo, lambdao, trace] = matlabTalmir(0.1, 1e-6, 0, p);
  assert(max(abs(xo - [1; 2])) < 1e-5, 'matlabTalmir through the package');
  talmirPlot(trace, '$prefix/trace.png');
  assert(exist('$prefix/trace.png', 'file') == 2, 'talmirPlot wrote no file');
  assert(~isempty(strfind(evalc('help matlabTalmir'), '[xo,vo,lambdao,trace,rounds]=matlabTalmir')), 'help matlabTalmir');
  assert(~isempty(strfind(evalc('help talmir'), 'calling convention of fmincon')), 'help talmir');
  assert(~isempty(strfind(evalc('help talmirPlot'), 'Plots the trace')), 'help talmirPlot');
  pkg('unload', 'talmir');
  pkg('uninstall', 'talmir');
  installed = pkg('list');
  assert(~any(cellfun(@(d) strcmp(d.name, 'talmir'), installed)), 'the package is still installed');
  printf('package round trip passed\n');
" </dev/null
