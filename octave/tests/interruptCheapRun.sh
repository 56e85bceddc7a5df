#!/usr/bin/env bash
# Drives an interactive octave-cli through a pipe: starts the run CASE, sends SIGINT after
# 3 s, and checks that Octave takes control back (the interrupted call ends with the error
# "interrupted" and assigns nothing) and that the next call solves its problem. Prints the
# time from the signal to the prompt, then INTERRUPT=ok and exits 0 on success. A guard of
# 30 s against a session that never comes back; no other timing is asserted.
#   usage: bash interruptCheapRun.sh MEX_DIR CASE
#   CASE: long     an anonymous cheap objective of 30 variables, a run of some 20 s
#         endless  a run of minutes, with neither rhoend (0) nor an iteration limit: the
#                  same objective in 40 variables
#         nested   an objective that runs matlabTalmir itself (nestedRunObjective.m)
set -u
mex_dir=$1
case_name=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $case_name in
  long) call="p = struct('xstart', -ones(30, 1), 'f', @(x) sum(100*(x(2:end) - x(1:end-1).^2).^2 + (1 - x(1:end-1)).^2), 'scalingFactor', [], 'display', 'off'); xo = matlabTalmir(0.5, 1e-12, 0, p);" ;;
  endless) call="p = struct('xstart', -ones(40, 1), 'f', @(x) sum(100*(x(2:end) - x(1:end-1).^2).^2 + (1 - x(1:end-1)).^2), 'scalingFactor', [], 'display', 'off'); xo = matlabTalmir(0.5, 0, 0, p);" ;;
  nested) call="p = struct('xstart', [3; 3], 'f', @nestedRunObjective, 'scalingFactor', [], 'display', 'off', 'initialPoints', 'full'); xo = matlabTalmir(0.5, 1e-12, 0, p);" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
mkfifo "$work/in"
octave-cli --no-gui --no-history --norc --interactive <"$work/in" >"$work/out" 2>&1 &
octave=$!
exec 3>"$work/in"
cat >&3 <<OCTAVE
addpath('$mex_dir'); cd('$here');
$call
printf('BACK %.6f\n', time());
OCTAVE
sleep 3
sent=$(date +%s.%N)
kill -INT "$octave"
for _ in $(seq 300); do
  grep -q '^BACK\|BACK [0-9]' "$work/out" && break
  sleep 0.1
done
# Octave drops the first line it reads after handling the interrupt: a blank line first.
echo >&3
sleep 0.5
cat >&3 <<'OCTAVE'
printf('ASSIGNED %d\n', exist('xo', 'var'));
xo = matlabTalmir(1, 1e-6, 200, sphereProblem(2));
printf('NEXT=%.6f %.6f\n', xo);
exit
OCTAVE
exec 3>&-
for _ in $(seq 60); do
  kill -0 "$octave" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$octave" 2>/dev/null; then
  kill -KILL "$octave"
  echo "octave did not end"; tail -c 2000 "$work/out"; exit 1
fi
tail -c 2000 "$work/out"
back=$(sed -n 's/.*BACK \([0-9.]*\)$/\1/p' "$work/out" | head -1)
[[ -n "$back" ]] || { echo "no prompt after the interrupt"; exit 1; }
delay=$(awk -v b="$back" -v s="$sent" 'BEGIN { printf "%.2f", b - s }')
echo "BACK after the signal: $delay s"
grep -q 'interrupted (Ctrl-C)' "$work/out" && grep -q 'ASSIGNED 0' "$work/out" &&
  grep -q 'NEXT=1.000000 2.000000$' "$work/out" &&
  awk -v t="$delay" 'BEGIN { exit !(t < 30) }' && { echo "INTERRUPT=ok"; exit 0; }
exit 1
