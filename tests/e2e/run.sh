#!/usr/bin/env bash
# The real program in a real X session: Xvfb, a private D-Bus session bus,
# openbox (it publishes work areas), xcompmgr and a throwaway HOME per case.
#
#   NAPPITY_BIN=build/release/nappity tests/e2e/run.sh [case-name-filter...]
#
# The cases run under pytest; each filter picks the cases whose names contain
# it. Pages are driven through nappity-e2e beside NAPPITY_BIN, the same
# program with a D-Bus test interface; the release build is checked to lack
# it. Ends with one line "N passed, N failed".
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

filter=()
if (($#)); then
  k=""
  for name in "$@"; do k+="${k:+ or }$name"; done
  filter=(-k "$k")
fi

# As on a desktop: a compositing manager blends the see-through overlay.
export NAPPITY_E2E_COMPOSITOR=${NAPPITY_E2E_COMPOSITOR:-1}
source "$here/session.sh"
export NAPPITY_E2E_WORK="$session_dir"
report="$session_dir/e2e.xml"
rc=0
(cd "$here" && /usr/bin/python3 -m pytest -c "$here/pytest.ini" --rootdir "$here" -v -s -rfE --durations=10 \
  --junitxml="$report" "${filter[@]}" "$here") || rc=$?
read -r passed failed < <(/usr/bin/python3 "$here/junit_count.py" "$report")
((rc != 0 && failed == 0)) && failed=1
[ "$rc" -eq 0 ] || session_keep=1
echo "$passed passed, $failed failed"
exit $rc
