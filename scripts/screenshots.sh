#!/usr/bin/env bash
# Captures the software-centre screenshots from the real program in a private X session
# (1280 x 800, a window manager and a compositing manager) into packaging/linux/screenshots/.
#
#   scripts/screenshots.sh [BUILD_DIR]    (default build/release; needs nappity-e2e there)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=$(realpath "${1:-build/release}")
export NAPPITY_BIN="$BUILD/nappity" NAPPITY_E2E_BIN="$BUILD/nappity-e2e"
[ -x "$NAPPITY_E2E_BIN" ] || { echo "screenshots.sh: $NAPPITY_E2E_BIN is missing (configure with NAPPITY_E2E=ON)" >&2; exit 1; }

source tests/e2e/session.sh
export NAPPITY_E2E_WORK="$session_dir"
# A plain desktop colour, so the pet and the card stand out as on a real desktop.
xsetroot -solid '#5d7f99'
xcompmgr >"$session_dir/xcompmgr.log" 2>&1 &
session_pids+=($!)
/usr/bin/python3 scripts/screenshots.py "$ROOT/packaging/linux/screenshots"
