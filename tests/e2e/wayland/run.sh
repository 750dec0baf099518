#!/usr/bin/env bash
# The program on a native Wayland desktop: headless sway, mutter, KWin and GNOME
# Shell (with the companion extension) with a native probe window beneath the
# overlay, driven by a virtual pointer and keyboard; and both layouts of the
# companion extension under gjs with stand-ins for GNOME Shell.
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
for tool in sway swaymsg wtype grim mutter gnome-shell kwin_wayland convert gsettings dbus-run-session gjs glib-compile-resources; do
  command -v "$tool" >/dev/null || { echo "wayland: $tool is missing (scripts/deps.sh installs it)"; echo "0 passed, 1 failed"; exit 1; }
done
[ -x "$bin" ] || { echo "wayland: $bin is missing"; echo "0 passed, 1 failed"; exit 1; }

work=$(mktemp -d /tmp/nappity-wayland.XXXXXX)
chmod 755 "$work"
cp "$bin" "$work/nappity-e2e"
cp "$here"/*.py "$here"/*.js "$here/pytest.ini" "$here/../harness.py" "$here/../desktop.py" "$here/../junit_count.py" "$work/"
cp -r "$here/standins" "$work/"
"$here/../copy_sources.sh" "$work/sources"
# The companion extension in both layouts, as the package installs it.
python3 "$here/../../../gnome-extension/assemble.py" "$work/extension"
cp "$here/../../../gnome-extension/gnome-extension-link" "$work/"
mkdir "$work/cases"

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=nappity-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
  chown -R "$user" "$work"
  run_as=(runuser -u "$user" --)
fi

filter=()
if (($#)); then
  k=""
  for name in "$@"; do k+="${k:+ or }$name"; done
  filter=(-k "$k")
fi

rc=0
timeout 900 "${run_as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" LANG=C.UTF-8 \
  NAPPITY_E2E_BIN="$work/nappity-e2e" NAPPITY_BIN="$work/nappity-e2e" NAPPITY_E2E_WORK="$work/cases" \
  NAPPITY_E2E_SOURCES="$work/sources" \
  dbus-run-session -- python3 -m pytest -c "$work/pytest.ini" --rootdir "$work" -v -s -rfE \
  --junitxml="$work/wayland.xml" "${filter[@]}" "$work" || rc=$?
read -r passed failed < <(python3 "$work/junit_count.py" "$work/wayland.xml")
((rc != 0 && failed == 0)) && failed=1
echo "$passed passed, $failed failed"
if [ "$rc" -eq 0 ]; then
  rm -rf "$work"
else
  echo "wayland: logs kept in $work"
fi
exit $rc
