#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when they are missing.
# As root it runs 'apt-get update' once and then 'apt-get install -y'; otherwise it says what
# to install and fails.
set -euo pipefail

# octave-nlopt and gnuplot-nox: the peers and the plots of the Octave benchmark (make bench);
# clang: the fuzz target (libFuzzer); clang-format: the format check of make test; valgrind:
# make valgrind; python3-*: the Python module talmir (pybind11, built for Debian's python3) and
# its tests (pytest, numpy, scipy), setuptools for pip install . (setup.py).
packages=(g++ make cmake libgtest-dev libbenchmark-dev octave liboctave-dev octave-nlopt gnuplot-nox
          clang clang-format valgrind python3-dev python3-pybind11 python3-numpy python3-scipy
          python3-pytest python3-setuptools)
# Wanted but not required: the parallel tests and benchmark (parcellfun) skip without it.
optional=(octave-parallel)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

missingOptional=()
for pkg in "${optional[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missingOptional+=("$pkg")
  fi
done

# An optional package that cannot be installed (no network, not root) is reported once and
# the tests that need it skip.
installOptional() {
  [[ ${#missingOptional[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Optional Debian packages not installed: ${missingOptional[*]} (their tests skip)" >&2
    return 0
  fi
  echo "Installing optional packages: ${missingOptional[*]}"
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missingOptional[@]}" </dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missingOptional[@]}" </dev/null ||
      echo "Could not install ${missingOptional[*]}: their tests skip" >&2
  fi
  return 0
}

if [[ ${#missing[@]} -eq 0 ]]; then
  installOptional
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
installOptional
