#!/usr/bin/env bash
# Builds BUILD_DIR/matlabTalmir.mex for GNU Octave from the gateway sources and the core
# library BUILD_DIR/libtalmir.a (built by CMake first), and puts the help file
# matlabTalmir.m beside it, so that 'help matlabTalmir' shows the usage text.
#   usage: bash gateway/build-mex.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash gateway/build-mex.sh BUILD_DIR" >&2
  exit 2
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$1" && pwd)
library="$build_dir/libtalmir.a"
if [[ ! -f "$library" ]]; then
  echo "build-mex.sh: $library is missing; build the library first (make build)." >&2
  exit 1
fi
if ! command -v mkoctfile >/dev/null 2>&1; then
  echo "build-mex.sh: mkoctfile not found; install the Debian package liboctave-dev." >&2
  exit 1
fi

objects_dir="$build_dir/gateway-objects"
mkdir -p "$objects_dir"

# mkoctfile takes its compiler flags from the environment: its own flags plus the
# language level and the warnings of the rest of the code.
CXXFLAGS="$(mkoctfile -p CXXFLAGS) -std=c++17 -Wall -Wextra"
export CXXFLAGS

objects=()
for source in "$repo"/gateway/*.cpp; do
  object="$objects_dir/$(basename "${source%.cpp}").o"
  mkoctfile --mex -c -I"$repo" "$source" -o "$object"
  objects+=("$object")
done

# --no-undefined: a symbol missing from the library fails here, not when Octave loads the file.
mkoctfile --mex -Wl,--no-undefined -o "$build_dir/matlabTalmir.mex" "${objects[@]}" \
  "$library" -L"$(mkoctfile -p OCTLIBDIR)" $(mkoctfile -p OCTAVE_LIBS)
cp "$repo/octave/matlabTalmir.m" "$build_dir/matlabTalmir.m"
echo "Built $build_dir/matlabTalmir.mex"
