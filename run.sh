#!/usr/bin/env bash
# Builds Nappity and starts it. Without a display it starts the tests' private
# session (tests/e2e/session.sh: Xvfb, D-Bus, openbox and a compositing
# manager), runs the program there, and saves a screenshot after a few seconds.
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

# No display: a private session that ends with this script. A compositing
# manager, as on any desktop: without one the transparent overlay would hide
# everything below it.
SHOT_DIR="$ROOT/artifacts"
mkdir -p "$SHOT_DIR"
export NAPPITY_E2E_COMPOSITOR=1
# The session clears the user's folders for the tests; the user's own program keeps them.
user_dirs=$(declare -p XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR 2>/dev/null || true)
source tests/e2e/session.sh
eval "$user_dirs"
# Ctrl+C or a kill ends the script normally, so the session's exit trap runs.
trap 'exit 130' INT TERM
"$BIN" &
session_pids+=($!)
APP=$!
sleep "${NAPPITY_SHOT_AFTER:-6}"
SHOT="$SHOT_DIR/screenshot-$(date +%Y%m%d-%H%M%S).png"
import -window root "$SHOT"
echo "Nappity is running on the private display $DISPLAY; screenshot saved to $SHOT"
echo "Press Ctrl+C to stop."
wait "$APP"
