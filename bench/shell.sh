#!/usr/bin/env bash
# Figures of the desktop shell in a private X session with a compositing
# manager, at 1280x800 and at 2560x1440 (NAPPITY_BENCH_SCREENS): start to
# overlay mapped and the system_status round trip (first size only), PSS with
# the overlay alone and with both windows, and CPU of the program + X server
# + compositing manager with a calm pet, a normal pet and a reminder, each
# beside its budget. NAPPITY_BENCH_SECONDS sets each CPU window (30).
# Uses NAPPITY_BUILD (default build/release) with nappity and nappity-e2e.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${NAPPITY_BUILD:-$root/build/release}")
export NAPPITY_BIN=$build/nappity NAPPITY_E2E_BIN=$build/nappity-e2e
for b in "$NAPPITY_BIN" "$NAPPITY_E2E_BIN"; do
  [ -x "$b" ] || { echo "shell bench: $b is missing; build $build first"; exit 1; }
done
first=1
for screen in ${NAPPITY_BENCH_SCREENS:-1280x800 2560x1440}; do
  (
    export NAPPITY_E2E_SCREEN=$screen NAPPITY_E2E_COMPOSITOR=1 NAPPITY_BENCH_STARTUP=${NAPPITY_BENCH_STARTUP:-$first}
    source "$root/tests/e2e/session.sh"
    export NAPPITY_E2E_WORK="$session_dir"
    export NAPPITY_XSERVER_PID=${session_pids[0]}
    /usr/bin/python3 "$root/tests/e2e/bench_shell.py"
  )
  first=0
done
