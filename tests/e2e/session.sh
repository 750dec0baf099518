# Sourced by tests/e2e/run.sh, bench/shell.sh and the top-level run.sh: a
# private X session (Xvfb + openbox) and a private D-Bus session bus, all
# ended when the caller exits.
# Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and session_dir.
#   NAPPITY_E2E_SCREEN      the screen's size, default 1280x800
#   NAPPITY_E2E_COMPOSITOR  1: xcompmgr blends windows, as on a desktop (its
#                           pid in NAPPITY_COMPOSITOR_PID and in
#                           $session_dir/compositor.pid, where a case that
#                           replaces it writes its own)

session_dir=$(mktemp -d /tmp/nappity-session.XXXXXX)
session_pids=()
session_keep=0
session_end() {
  [ -s "$session_dir/compositor.pid" ] && { kill "$(cat "$session_dir/compositor.pid")" 2>/dev/null || true; }
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$session_keep" -eq 0 ]; then rm -rf "$session_dir"; else echo "logs kept in $session_dir" >&2; fi
}
trap session_end EXIT

# Xvfb picks a free display number itself.
exec 3>"$session_dir/display"
Xvfb -displayfd 3 -screen 0 "${NAPPITY_E2E_SCREEN:-1280x800}x24" -nolisten tcp >"$session_dir/xvfb.log" 2>&1 &
session_pids+=($!)
for _ in $(seq 100); do [ -s "$session_dir/display" ] && break; sleep 0.05; done
exec 3>&-
export DISPLAY=":$(head -n1 "$session_dir/display")"

dbus-daemon --session --nofork --address="unix:path=$session_dir/bus" >"$session_dir/dbus.log" 2>&1 &
session_pids+=($!)
for _ in $(seq 100); do [ -S "$session_dir/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/bus"

openbox >"$session_dir/openbox.log" 2>&1 &
session_pids+=($!)
if [ "${NAPPITY_E2E_COMPOSITOR:-0}" = 1 ]; then
  xcompmgr >"$session_dir/xcompmgr.log" 2>&1 &
  session_pids+=($!)
  export NAPPITY_COMPOSITOR_PID=$!
  echo $! >"$session_dir/compositor.pid"
fi
sleep 0.5

# The program exits through the event loop; leak reports of toolkit caches
# at exit would turn a clean exit into a failure under sanitizer builds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
