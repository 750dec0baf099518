#!/usr/bin/env bash
# The real program in a real X session: Xvfb, a private D-Bus session bus,
# openbox (it publishes work areas) and a throwaway HOME per case.
#
#   NAPPITY_BIN=build/src/app/nappity tests/e2e/run.sh
#
# Pages are driven through the test build (nappity-e2e, beside NAPPITY_BIN),
# which adds a D-Bus test interface; the release build is checked to lack it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
: "${NAPPITY_BIN:?set NAPPITY_BIN to the built nappity executable}"
NAPPITY_BIN=$(realpath "$NAPPITY_BIN")
export NAPPITY_BIN
export NAPPITY_E2E_BIN=${NAPPITY_E2E_BIN:-$(dirname "$NAPPITY_BIN")/nappity-e2e}
if [ ! -x "$NAPPITY_E2E_BIN" ]; then
  echo "e2e: $NAPPITY_E2E_BIN is missing (configure with NAPPITY_TESTS=ON)" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d /tmp/nappity-e2e.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${rc:-1}" -eq 0 ]; then rm -rf "$work"; else echo "e2e: logs kept in $work" >&2; fi
}
trap cleanup EXIT

# Xvfb picks a free display number itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

export NAPPITY_E2E_WORK="$work"
# The program exits through the event loop; leak reports of toolkit caches
# at exit would turn a clean exit into a failure under sanitizer builds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
rc=0
/usr/bin/python3 "$here/cases.py" "$@" || rc=$?
exit $rc
