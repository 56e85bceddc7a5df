#!/usr/bin/env bash
# Writes BUILD_DIR/talmir-VERSION.tar.gz, an Octave package that 'pkg install' compiles
# from source with mkoctfile.
#   usage: bash tools/make-package.sh BUILD_DIR VERSION
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: bash tools/make-package.sh BUILD_DIR VERSION" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/talmir-$version"
mkdir -p "$root/inst" "$root/src" "$root/doc"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date +%Y-%m-%d)/" \
  "$repo/packaging/DESCRIPTION.in" > "$root/DESCRIPTION"
cp "$repo/packaging/COPYING" "$root/COPYING"
cp "$repo/octave/talmir.m" "$repo/octave/talmirPlot.m" "$repo/octave/talmirEvaluateBatch.m" \
  "$repo/octave/talmirSafeCall.m" "$repo/octave/PKG_ADD" "$root/inst/"
mkdir -p "$root/inst/private"
cp "$repo"/octave/private/*.m "$root/inst/private/"
# matlabTalmir.m: the help text of the MEX file, with a body that calls the package's MEX.
sed -n '1,/^$/p' "$repo/octave/matlabTalmir.m" | sed '$d' > "$root/inst/matlabTalmir.m"
cat "$repo/packaging/matlabTalmir-body.m" >> "$root/inst/matlabTalmir.m"
cp "$repo/docs/user-guide.md" "$root/doc/"
for layer in diagnostics numeric objective model solvers driver api gateway; do
  mkdir -p "$root/src/$layer"
  cp "$repo/$layer"/*.cpp "$repo/$layer"/*.h "$root/src/$layer/"
done
cp "$repo/packaging/Makefile" "$root/src/Makefile"
cp "$repo/tools/optimization-flags.txt" "$root/src/optimization-flags.txt"
tar -C "$stage" -czf "$build_dir/talmir-$version.tar.gz" "talmir-$version"
echo "Wrote $build_dir/talmir-$version.tar.gz"
