#!/usr/bin/env bash
# Runs every benchmark and prints each tracked figure beside its budget, one
# line each; a figure without a budget says so. The full output of each
# benchmark stays in build/logs/bench-<name>.log. Not a test: nothing here
# fails on a number. The soak runs NAPPITY_SOAK_MINUTES (default 20).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
logs="$here/../build/logs"
mkdir -p "$logs"
# A figure line carries a measured quantity in one of these units.
figure='[0-9.] ?(ns|µs|us|ms|s|%|MB|px|fds|crashes|ended)\b|fds [0-9]+ -> [0-9]+'
for b in "$here"/*.sh; do
  name=$(basename "$b" .sh)
  [ "$name" = run ] && continue
  log="$logs/bench-$name.log"
  if ! bash "$b" >"$log" 2>&1; then
    echo "$name: (benchmark failed to run; see $log)"
  fi
  grep -E "$figure" "$log" | grep -vE '^\s*(File|Traceback|AssertionError)' | while IFS= read -r line; do
    line=$(sed -E 's/^ +//' <<<"$line")
    case "$line" in
      *budget*) echo "$name: $line" ;;
      *) echo "$name: $line (no budget set)" ;;
    esac
  done
done
