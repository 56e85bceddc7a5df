#!/usr/bin/env bash
# Drives an interactive octave-cli through a pipe: starts the run CASE on an objective that
# never lets it end (rhoend 0, no iteration limit, values that keep falling with the time or
# the calls: see endlessObjective.m), waits until the run is known to be under way, sends
# SIGINT, and checks that Octave takes control back (the interrupted call assigns nothing:
# the run has no end of its own, so only the interrupt can have ended it) and that the next
# call solves its problem. Prints the time from the signal to the prompt (not asserted), then
# INTERRUPT=ok, and exits 0 on success. No step waits for a time that assumes a speed of the
# machine: each waits for what it needs, with a guard of kGuard s against a session that
# never comes back.
#   usage: bash interruptRun.sh MEX_DIR CASE
#   CASE: cheap   an anonymous objective in 30 variables, the full design: the time between
#                 its calls goes into the optimizer's own work
#         large   the same in 40 variables
#         nested  an objective that runs matlabTalmir itself (nestedRunObjective.m): the
#                 interrupt arrives inside a nested run
#         slow    an objective of 1 s per call (endlessObjective.m): the interrupt arrives
#                 inside it
# In the first three the signal goes kPasses passes after the first model (of the nested run
# for nested), counted on the run's own display. From then on the session runs only the
# optimizer's code and an anonymous function of builtins (|x|^2 less the seconds since the
# start), in neither of which Octave looks for an interrupt: the gateway alone can take it,
# and must say "interrupted (Ctrl-C)". In the slow case Octave takes it itself, in the pause.
set -u
kGuard=120
kPasses=20
mex_dir=$1
case_name=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
octave=""
trap '[[ -n "$octave" ]] && kill -KILL "$octave" 2>/dev/null; rm -rf "$work"' EXIT
# A session that died must show its output, not end this script through a broken pipe.
trap '' PIPE
endless="t0 = tic; f = @(x) sum(x .^ 2) - toc(t0);"
gateway_message=1
under_way="[[ \$(grep -c '^Best Value Objective' \"\$work/out\") -ge $kPasses ]]"
case $case_name in
  cheap)
    call="$endless p = struct('xstart', -ones(30, 1), 'f', f, 'scalingFactor', [], 'initialPoints', 'full'); xo = matlabTalmir(0.5, 0, 0, p);" ;;
  large)
    call="$endless p = struct('xstart', -ones(40, 1), 'f', f, 'scalingFactor', [], 'initialPoints', 'full'); xo = matlabTalmir(0.5, 0, 0, p);" ;;
  nested)
    call="p = struct('xstart', [3; 3], 'f', 'nestedRunObjective', 'scalingFactor', [], 'display', 'off', 'initialPoints', 'full'); xo = matlabTalmir(0.5, 0, 0, p);" ;;
  slow)
    gateway_message=0
    under_way='[[ -e "$work/marker" ]]'
    call="p = sphereProblem(2); p.f = 'endlessObjective'; p.display = 'off'; xo = matlabTalmir(1, 0, 0, p, struct('marker', '$work/marker', 'markerCall', 3, 'secondsPerCall', 1));" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

# Waits up to kGuard s for the command $1 to succeed, or for the session to end.
waitFor() {
  local deadline=$((SECONDS + kGuard))
  while ((SECONDS < deadline)); do
    eval "$1" && return 0
    kill -0 "$octave" 2>/dev/null || { eval "$1"; return; }
    sleep 0.1
  done
  return 1
}
# The session's last output, then the reason (last, where the caller's excerpt shows it).
fail() {
  tail -c 1000 "$work/out"
  echo
  echo "$1"
  exit 1
}

mkfifo "$work/in"
octave-cli --no-gui --no-history --norc --interactive <"$work/in" >"$work/out" 2>&1 &
octave=$!
exec 3>"$work/in"
cat >&3 <<OCTAVE
addpath('$mex_dir'); cd('$here');
$call
printf('BACK %.6f\n', time());
OCTAVE
waitFor "$under_way"' || grep -q "BACK [0-9]" "$work/out"' && eval "$under_way" ||
  fail "the run did not get under way within $kGuard s (or ended by itself)"
sent=$(date +%s.%N)
kill -INT "$octave"
waitFor 'grep -q "BACK [0-9]" "$work/out"' ||
  fail "no prompt within $kGuard s after the interrupt: the run went on"
# Octave drops the first line it reads after handling the interrupt: a blank line first.
echo >&3
cat >&3 <<'OCTAVE'
printf('ASSIGNED %d\n', exist('xo', 'var'));
xo = matlabTalmir(1, 1e-6, 200, sphereProblem(2));
printf('NEXT=%.6f %.6f\n', xo);
exit
OCTAVE
exec 3>&-
waitFor '! kill -0 "$octave" 2>/dev/null' || fail "octave did not end within $kGuard s"
octave=""
grep -q 'ASSIGNED 1' "$work/out" &&
  fail "the interrupted call assigned its output: the run ended by itself (is its objective still endless?)"
grep -q 'ASSIGNED 0' "$work/out" || fail "the session did not answer after the interrupt"
((gateway_message == 0)) || grep -q 'interrupted (Ctrl-C)' "$work/out" ||
  fail "the gateway did not take the interrupt (the session came back some other way)"
grep -q 'NEXT=1.000000 2.000000$' "$work/out" || fail "the next call did not solve its problem"
tail -c 1000 "$work/out"
echo
back=$(sed -n 's/.*BACK \([0-9.]*\)$/\1/p' "$work/out" | head -1)
delay=$(awk -v b="$back" -v s="$sent" 'BEGIN { printf "%.2f", b - s }')
echo "BACK after the signal: $delay s"
echo "INTERRUPT=ok"
