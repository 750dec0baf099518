#!/usr/bin/env bash
# The program for a long day at high speed with a scripted user; prints
# reminders started and ended, crashes, settings saves, and RSS, PSS and open
# descriptors of every process at a quarter of the run and at its end.
#   bench/soak.sh [minutes]     (default 20)
# Exits non-zero when a reminder did not end, the program crashed or a save
# left an invalid settings file. Uses NAPPITY_BUILD (default build/release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${NAPPITY_BUILD:-$root/build/release}")
export NAPPITY_BIN=$build/nappity NAPPITY_E2E_BIN=$build/nappity-e2e
for b in "$NAPPITY_BIN" "$NAPPITY_E2E_BIN"; do
  [ -x "$b" ] || { echo "soak: $b is missing; build $build first"; exit 1; }
done
source "$root/tests/e2e/session.sh"
export NAPPITY_E2E_WORK="$session_dir"
rc=0
/usr/bin/python3 "$root/tests/e2e/soak.py" "${1:-${NAPPITY_SOAK_MINUTES:-20}}" || rc=$?
[ "$rc" -eq 0 ] || session_keep=1
exit $rc
