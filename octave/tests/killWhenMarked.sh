#!/usr/bin/env bash
# Waits for the file FOLDER/doomed (clusterObjective writes its process id there once the
# doomed point is under way), kills that process, and writes FOLDER/killed. Guard: 600 s for
# the marker, after which it exits without killing anything.
#   usage: bash killWhenMarked.sh FOLDER
set -u
folder=$1
for _ in $(seq 6000); do
  if [[ -s $folder/doomed ]]; then
    pid=$(cat "$folder/doomed")
    kill -KILL "$pid" && echo "$pid" >"$folder/killed"
    exit 0
  fi
  sleep 0.1
done
exit 1
