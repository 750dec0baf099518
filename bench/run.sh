#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Not a test: nothing here fails on a number.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for b in "$here"/*.sh; do
  [ "$(basename "$b")" = run.sh ] && continue
  echo "== $(basename "$b" .sh)"
  bash "$b" || echo "(benchmark $(basename "$b") failed to run)"
done
