#!/usr/bin/env bash
# The program on a native Wayland desktop: headless sway, mutter and GNOME
# Shell (with the companion extension) with a native probe window beneath the
# overlay, driven by a virtual pointer and keyboard.
#
#   NAPPITY_BUILD=build/release tests/e2e/wayland/run.sh [case-name-filter...]
#
# sway refuses to run as root: as root, everything runs as the unprivileged
# user "nappity-test" (created when missing) on copies of the test build
# and these scripts in a throwaway folder.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
: "${NAPPITY_BUILD:?set NAPPITY_BUILD to the build folder}"
bin=${NAPPITY_E2E_BIN:-$NAPPITY_BUILD/nappity-e2e}
for tool in sway swaymsg wtype mutter gnome-shell gsettings dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "wayland: $tool is missing (scripts/deps.sh installs it)"; echo "0 passed, 1 failed"; exit 1; }
done
[ -x "$bin" ] || { echo "wayland: $bin is missing"; echo "0 passed, 1 failed"; exit 1; }

work=$(mktemp -d /tmp/nappity-wayland.XXXXXX)
chmod 755 "$work"
cp "$bin" "$work/nappity-e2e"
cp "$here"/*.py "$here/../harness.py" "$work/"
mkdir "$work/extension"
cp "$here"/../../../gnome-extension/{metadata.json,extension.js,companion.js} "$work/extension/"
mkdir "$work/cases"

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=nappity-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
  chown -R "$user" "$work"
  run_as=(runuser -u "$user" --)
fi

rc=0
passed=0
failed=0
for suite in cases_wayland.py cases_gnome.py; do
  timeout 600 "${run_as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" LANG=C.UTF-8 \
    NAPPITY_E2E_BIN="$work/nappity-e2e" NAPPITY_BIN="$work/nappity-e2e" NAPPITY_E2E_WORK="$work/cases" \
    dbus-run-session -- python3 "$work/$suite" "$@" | tee "$work/$suite.out" || rc=1
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$work/$suite.out" | tail -1)
  [ -n "$line" ] || { rc=1; failed=$((failed + 1)); continue; }
  passed=$((passed + ${line%% passed*}))
  f=${line#*, }
  failed=$((failed + ${f%% failed*}))
done
((failed == 0)) || rc=1
echo "$passed passed, $failed failed"
if [ "$rc" -eq 0 ]; then
  rm -rf "$work"
else
  echo "wayland: logs kept in $work"
fi
exit $rc
