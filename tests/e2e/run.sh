#!/usr/bin/env bash
# The real program in a real X session: Xvfb, a private D-Bus session bus,
# openbox (it publishes work areas), xcompmgr and a throwaway HOME per case.
#
#   NAPPITY_BIN=build/release/nappity tests/e2e/run.sh [case-name-filter...]
#
# Pages are driven through nappity-e2e beside NAPPITY_BIN, the same program
# with a D-Bus test interface; the release build is checked to lack it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
: "${NAPPITY_BIN:?set NAPPITY_BIN to the built nappity executable}"
NAPPITY_BIN=$(realpath "$NAPPITY_BIN")
export NAPPITY_BIN
export NAPPITY_E2E_BIN=${NAPPITY_E2E_BIN:-$(dirname "$NAPPITY_BIN")/nappity-e2e}
if [ ! -x "$NAPPITY_E2E_BIN" ]; then
  echo "e2e: $NAPPITY_E2E_BIN is missing (configure with NAPPITY_E2E=ON)" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# As on a desktop: a compositing manager blends the see-through overlay.
export NAPPITY_E2E_COMPOSITOR=${NAPPITY_E2E_COMPOSITOR:-1}
source "$here/session.sh"
export NAPPITY_E2E_WORK="$session_dir"
rc=0
/usr/bin/python3 "$here/cases.py" "$@" || rc=$?
[ "$rc" -eq 0 ] || session_keep=1
exit $rc
