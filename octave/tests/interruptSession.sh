#!/usr/bin/env bash
# Drives an interactive octave-cli through a pipe: starts a run whose objective takes 1 s per
# evaluation (the run needs some 30 of them), sends SIGINT after 3 s, and checks that Octave
# takes control back (the interrupted call ends at once and assigns nothing) and that the
# next call solves its problem. Prints INTERRUPT=ok and exits 0 on success.
#   usage: bash interruptSession.sh MEX_DIR
set -u
mex_dir=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/in"
octave-cli --no-gui --no-history --norc --interactive <"$work/in" >"$work/out" 2>&1 &
octave=$!
exec 3>"$work/in"
cat >&3 <<OCTAVE
addpath('$mex_dir'); cd('$here');
p = sphereProblem(2); p.f = 'hostileObjective';
started = tic; [xo, vo] = matlabTalmir(1, 1e-9, 0, p, 'slow');
OCTAVE
sleep 3
kill -INT "$octave"
# Octave drops the first line it reads after handling the interrupt (it starts a fresh
# prompt): a blank line goes first.
sleep 1
echo >&3
sleep 0.5
cat >&3 <<'OCTAVE'
printf('BACK after %.1f s, assigned %d\n', toc(started), exist('vo', 'var'));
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
  echo "octave did not end"; cat "$work/out"; exit 1
fi
cat "$work/out"
back=$(sed -n 's/.*BACK after \([0-9.]*\) s, assigned 0$/\1/p' "$work/out")
grep -q 'NEXT=1.000000 2.000000$' "$work/out" && [[ -n "$back" ]] &&
  awk -v t="$back" 'BEGIN { exit !(t < 10) }' && { echo "INTERRUPT=ok"; exit 0; }
exit 1
