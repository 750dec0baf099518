#!/usr/bin/env bash
# Builds Nappity and starts it. Without a display it starts a private X
# session (Xvfb + D-Bus + openbox), runs the program there, and saves a
# screenshot after a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAPPITY_TESTS=OFF >/dev/null
ninja -C build/release
BIN="$ROOT/build/release/nappity"
[ -x "$BIN" ] || { echo "run.sh: $BIN was not built" >&2; exit 1; }

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN"
fi

# No display: a private session that ends with this script.
SHOT_DIR="$ROOT/artifacts"
mkdir -p "$SHOT_DIR"
SESSION=$(mktemp -d)
for n in $(seq 90 120); do [ -e /tmp/.X11-unix/X$n ] || { DISP=":$n"; break; }; done
Xvfb "$DISP" -screen 0 1280x800x24 -nolisten tcp >"$SESSION/xvfb.log" 2>&1 &
XVFB=$!
cleanup() {
  kill "${APP:-}" "${COMP:-}" "${WM:-}" 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$SESSION"
}
trap cleanup EXIT INT TERM
export DISPLAY=$DISP
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
openbox >"$SESSION/openbox.log" 2>&1 &
WM=$!
# A compositing manager, as on any desktop: without one the transparent
# overlay would hide everything below it.
xcompmgr >"$SESSION/xcompmgr.log" 2>&1 &
COMP=$!
"$BIN" &
APP=$!
sleep "${NAPPITY_SHOT_AFTER:-6}"
SHOT="$SHOT_DIR/screenshot-$(date +%Y%m%d-%H%M%S).png"
import -window root "$SHOT"
echo "Nappity is running on the private display $DISP; screenshot saved to $SHOT"
echo "Press Ctrl+C to stop."
wait "$APP"
