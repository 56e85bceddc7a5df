#!/usr/bin/env bash
# Drives an interactive octave-cli, in a session of its own as a terminal runs it, through a
# pipe: starts talmir with UseParallel 2 on an objective whose points never return in the
# worker processes (endlessInWorkers.m), waits until both workers are inside fun (the files
# they write), sends SIGINT to the session's process group (what Ctrl-C does in a terminal),
# and checks that Octave comes back with talmir's error and that none of the worker
# processes is left. Prints WORKERS=ended and exits 0 on success. Guards: 120 s for the
# workers to start, 60 s for Octave to come back and the workers to end; no other timing.
#   usage: bash interruptParallelBatch.sh MEX_DIR
set -u
mex_dir=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
octave=
cleanup() {
  for marker in "$work"/worker*; do
    [[ -e $marker ]] && kill -KILL "${marker##*/worker}" 2>/dev/null
  done
  [[ -n $octave ]] && kill -KILL "$octave" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/in"
setsid octave-cli --no-gui --no-history --norc --interactive <"$work/in" >"$work/out" 2>&1 &
octave=$!
exec 3>"$work/in"
cat >&3 <<OCTAVE
addpath('$mex_dir'); cd('$here'); pkg load parallel
me = getpid(); folder = '$work';
x = talmir(@(x) endlessInWorkers(x, me, folder), [1; 1], [], [], [], [], [], [], [], struct('UseParallel', 2, 'Display', 'off'));
OCTAVE
# The workers the batch can hold: UseParallel 2, but no more than the processors this
# process may run on (nproc; one under taskset -c 0, where the batch ran with one worker and
# a wait for two never ended).
expected=$(( $(nproc) < 2 ? $(nproc) : 2 ))
for _ in $(seq 1200); do
  (( $(ls "$work" | grep -c '^worker') >= expected )) && break
  sleep 0.1
done
workers=$(ls "$work" | sed -n 's/^worker//p')
(( $(echo $workers | wc -w) >= expected )) || { echo "the batch did not start"; tail -c 2000 "$work/out"; exit 1; }
kill -INT -- "-$octave"
# Octave drops the first line it reads after handling the interrupt: a blank line first.
echo >&3
echo "printf('BACK\\n');" >&3
for _ in $(seq 600); do
  grep -q '^BACK\|> BACK' "$work/out" && break
  sleep 0.1
done
left=
for _ in $(seq 600); do
  left=
  for pid in $workers; do
    kill -0 "$pid" 2>/dev/null && left="$left $pid"
  done
  [[ -z $left ]] && break
  sleep 0.1
done
echo "exit" >&3
exec 3>&-
tail -c 2000 "$work/out"
grep -q 'BACK' "$work/out" || { echo "Octave did not come back after SIGINT"; exit 1; }
[[ -z $left ]] || { echo "worker processes left:$left"; exit 1; }
grep -q 'a batch of UseParallel did not end' "$work/out" || { echo "no error from talmir"; exit 1; }
echo "WORKERS=ended"
exit 0
