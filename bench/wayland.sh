#!/usr/bin/env bash
# Figures of the program on native Wayland desktops: headless sway and mutter
# (NAPPITY_BENCH_DESKTOPS) at 1280x800 and 2560x1440 (NAPPITY_BENCH_SCREENS),
# a native probe window beneath the overlay: PSS of the program's processes
# and CPU of the program + the compositor with a calm pet, a normal pet and a
# reminder, each beside the X11 bench's budget. NAPPITY_BENCH_SECONDS sets each
# CPU window (30); NAPPITY_BENCH_LATE=0 leaves out the calm pet's third minute.
# Uses NAPPITY_BUILD (default build/release) with nappity-e2e. As root, runs
# as the Wayland suite's unprivileged user (sway refuses root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${NAPPITY_BUILD:-$root/build/release}")
suite=$root/tests/e2e/wayland
for b in "$build/nappity" "$build/nappity-e2e"; do
  [ -x "$b" ] || { echo "wayland bench: $b is missing; build $build first"; exit 1; }
done
for tool in sway mutter dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "wayland bench: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/nappity-wayland-bench.XXXXXX)
chmod 755 "$work"
cp "$build/nappity" "$build/nappity-e2e" "$work/"
cp "$suite"/*.py "$root/tests/e2e/harness.py" "$root/tests/e2e/desktop.py" "$root/tests/e2e/bench_shell.py" "$work/"
"$root/tests/e2e/copy_sources.sh" "$work/sources"
screens=${NAPPITY_BENCH_SCREENS:-1280x800 2560x1440}
for screen in $screens; do mkdir -p "$work/cases/$screen"; done
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=nappity-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
  chown -R "$user" "$work"
  run_as=(runuser -u "$user" --)
fi

rc=0
for screen in $screens; do
  "${run_as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" LANG=C.UTF-8 \
    NAPPITY_E2E_BIN="$work/nappity-e2e" NAPPITY_BIN="$work/nappity" NAPPITY_E2E_WORK="$work/cases/$screen" NAPPITY_E2E_SOURCES="$work/sources" \
    NAPPITY_WAYLAND_SCREEN="$screen" NAPPITY_BENCH_SECONDS="${NAPPITY_BENCH_SECONDS:-30}" \
    NAPPITY_BENCH_LATE="${NAPPITY_BENCH_LATE:-1}" NAPPITY_BENCH_DESKTOPS="${NAPPITY_BENCH_DESKTOPS:-sway mutter}" \
    dbus-run-session -- python3 "$work/bench_wayland.py" || rc=$?
done
if [ "$rc" -eq 0 ]; then
  rm -rf "$work"
else
  echo "wayland bench: logs kept in $work"
fi
exit $rc
