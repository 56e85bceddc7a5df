#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when they are missing.
# As root it runs 'apt-get update' once and then 'apt-get install -y'; otherwise it says what
# to install and fails.
set -euo pipefail

# octave-nlopt and gnuplot-nox: the peers and the plots of the Octave benchmark (make bench);
# clang: the fuzz target (libFuzzer); valgrind: make valgrind.
packages=(g++ make cmake libgtest-dev libbenchmark-dev octave liboctave-dev octave-nlopt gnuplot-nox
          clang valgrind)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" </dev/null
