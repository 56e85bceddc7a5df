#!/usr/bin/env bash
# Runs every GoogleTest executable BUILD_DIR/*Test whole, twice in one process, each time in
# another shuffled order (seeds SEED and SEED + 1; 0 draws the order from the clock), JOBS
# executables at a time. A case that passes only in a fresh process, or only after or before
# another case, fails here; the output of a failing executable (with its seed) is printed.
#   usage: bash tools/run-shuffled.sh BUILD_DIR SEED JOBS
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: bash tools/run-shuffled.sh BUILD_DIR SEED JOBS" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
seed=$2
jobs=$3
logs="$build_dir/shuffled-logs"
mkdir -p "$logs"
executables=()
for executable in "$build_dir"/*Test; do
  [[ -x "$executable" ]] && executables+=("$executable")
done
if [[ ${#executables[@]} -eq 0 ]]; then
  echo "run-shuffled.sh: no test executable in $build_dir (build it first)" >&2
  exit 1
fi

runOne() {
  local executable=$1 log="$logs/$(basename "$1").log"
  if "$executable" --gtest_repeat=2 --gtest_shuffle --gtest_random_seed="$seed" \
       --gtest_brief=1 >"$log" 2>&1 </dev/null; then
    return 0
  fi
  cat "$log"
  echo "$(basename "$executable"): FAILED when repeated and shuffled (seed $seed)"
  return 1
}
export -f runOne
export logs seed
printf '%s\n' "${executables[@]}" | xargs -P "$jobs" -I{} bash -c 'runOne "$1"' _ {}
echo "${#executables[@]} test executables passed twice each in shuffled order (seed $seed)."
