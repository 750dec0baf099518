#!/usr/bin/env bash
# Figures of the desktop shell in a private X session: start to overlay
# mapped (median of 5), system_status round trip, PSS with both windows open,
# CPU of all processes over 30 s with the pet asleep and living freely, and
# of the X server meanwhile.
# Uses NAPPITY_BUILD (default build/release) with nappity and nappity-e2e.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${NAPPITY_BUILD:-$root/build/release}")
export NAPPITY_BIN=$build/nappity NAPPITY_E2E_BIN=$build/nappity-e2e
for b in "$NAPPITY_BIN" "$NAPPITY_E2E_BIN"; do
  [ -x "$b" ] || { echo "shell bench: $b is missing; build $build first"; exit 1; }
done
source "$root/tests/e2e/session.sh"
export NAPPITY_E2E_WORK="$session_dir"
# The X server draws what the overlay sends it: its CPU is counted apart.
export NAPPITY_XSERVER_PID=${session_pids[0]}
/usr/bin/python3 "$root/tests/e2e/bench_shell.py"
