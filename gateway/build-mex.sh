#!/usr/bin/env bash
# Builds BUILD_DIR/matlabTalmir.mex for GNU Octave from the gateway sources and the core
# libraries BUILD_DIR/libtalmir_<layer>.a (built by CMake first; CMake's target 'mex' runs
# this script), and puts the help file
# matlabTalmir.m beside it, so that 'help matlabTalmir' shows the usage text.
#   usage: bash gateway/build-mex.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash gateway/build-mex.sh BUILD_DIR" >&2
  exit 2
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$1" && pwd)
# The layers from the top down, the order in which the linker resolves them.
libraries=()
for layer in api driver solvers model objective numeric diagnostics; do
  library="$build_dir/libtalmir_$layer.a"
  if [[ ! -f "$library" ]]; then
    echo "build-mex.sh: $library is missing; build the libraries first (make build)." >&2
    exit 1
  fi
  libraries+=("$library")
done
if ! command -v mkoctfile >/dev/null 2>&1; then
  echo "build-mex.sh: mkoctfile not found; install the Debian package liboctave-dev." >&2
  exit 1
fi

objects_dir="$build_dir/gateway-objects"
mkdir -p "$objects_dir"

# mkoctfile takes its compiler flags from the environment: its own flags, then the
# optimization flags of every build users run (tools/optimization-flags.txt; the later -O
# wins over mkoctfile's -O2), the language level and the warnings of the rest of the code.
optimization_flags=$(grep -v '^#' "$repo/tools/optimization-flags.txt" | tr '\n' ' ')
CXXFLAGS="$(mkoctfile -p CXXFLAGS) $optimization_flags -std=c++17 -Wall -Wextra -Wshadow"
export CXXFLAGS

objects=()
for source in "$repo"/gateway/*.cpp; do
  object="$objects_dir/$(basename "${source%.cpp}").o"
  mkoctfile --mex -c -I"$repo" "$source" -o "$object"
  objects+=("$object")
done

# --no-undefined: a symbol missing from the library fails here, not when Octave loads the file.
mkoctfile --mex -Wl,--no-undefined -o "$build_dir/matlabTalmir.mex" "${objects[@]}" \
  "${libraries[@]}" -L"$(mkoctfile -p OCTLIBDIR)" $(mkoctfile -p OCTAVE_LIBS)
for file in matlabTalmir.m talmir.m talmirPlot.m talmirEvaluateBatch.m talmirSafeCall.m PKG_ADD; do
  cp "$repo/octave/$file" "$build_dir/$file"
done
# The helpers of talmir.m, private to the folder that holds it.
rm -rf "$build_dir/private"
mkdir -p "$build_dir/private"
cp "$repo"/octave/private/*.m "$build_dir/private/"
echo "Built $build_dir/matlabTalmir.mex"
