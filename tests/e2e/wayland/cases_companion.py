"""Both layouts of the companion extension (gnome-extension/: 43 with legacy
imports, 45 with ES modules) loaded as their GNOME Shell loads them, with small
stand-ins for the shell (companion_host.js), answer on the session bus with the
same checks: the caller's process from the bus, only its windows touched, bad
arguments refused, everything let go when turned off. GNOME Shell 45 and later
are not in Debian 12: this is as close to one as the suite gets."""

import glob
import os
import subprocess
import threading

import pytest
from gi.repository import Gio, GLib

import harness
from desktops import COMPANION, EXTENSION, UUID, WORK, here
from harness import check, equal, wait_for

PATH = "/app/nappity/Companion"
# Meta and Clutter for `gi://` and `imports.gi`: mutter's typelibs are kept out of the default path.
MUTTER_TYPELIBS = os.path.dirname(sorted(glob.glob("/usr/lib/*/mutter-*/Meta-*.typelib"))[-1])


class Host:
    def __init__(self, layout):
        folder = os.path.join(WORK, f"companion-{layout}")
        os.makedirs(folder, exist_ok=True)
        # Named by its uuid, as GNOME Shell finds it (a legacy importer needs the name too).
        ext = os.path.join(folder, UUID)
        if not os.path.islink(ext):
            os.symlink(os.path.join(EXTENSION, layout), ext)
        argv = ["gjs", "-m", os.path.join(here, "companion_host.js"), ext,
                os.path.join(here, "standins", "43"), str(os.getpid())]
        if layout == "45":
            resource = os.path.join(folder, "shell.gresource")
            subprocess.run(["glib-compile-resources", f"--target={resource}", "shell.gresource.xml"],
                           cwd=os.path.join(here, "standins", "45"), check=True, timeout=30)
            argv.append(resource)
        self.out = []
        self.proc = subprocess.Popen(argv, env={**os.environ, "GI_TYPELIB_PATH": MUTTER_TYPELIBS},
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: "enabled" in self.out or self.proc.poll() is not None, what=f"layout {layout} enabled")
        check(self.proc.poll() is None, f"layout {layout} ended at start: {self.out}")
        wait_for(lambda: harness.has_owner(COMPANION), what="the companion's name owned")

    def _read(self):
        for line in self.proc.stdout:
            self.out.append(line.strip())

    def do(self, line):
        n = sum(1 for o in self.out if o == f"done {line.split()[0]}")
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        wait_for(lambda: sum(1 for o in self.out if o == f"done {line.split()[0]}") > n, what=f"the host doing {line}")

    def mark(self):
        """How many lines the host has written, once it has written all it did before now: its
        lines are read on their own, and a bus answer can come before the lines that preceded it."""
        self.do("sync")
        return len(self.out)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        check(not any(o.startswith("error") for o in self.out), f"the host's errors: {self.out}")


@pytest.fixture(params=["43", "45"])
def host(request):
    h = Host(request.param)
    yield h
    h.stop()


def call(method, signature=None, *args):
    params = GLib.Variant(signature, args) if signature else None
    return harness.call(COMPANION, PATH, COMPANION, method, params)


def refused(method, signature, *args):
    """The D-Bus error name the call was refused with (None when it was not)."""
    try:
        call(method, signature, *args)
    except GLib.Error as e:
        return Gio.DBusError.get_remote_error(e)
    return None


def test_each_layout_refuses_bad_arguments_and_moves_the_pointer_only_for_a_program_with_a_window(host):
    equal(call("GetPointer"), (10, 20), "the pointer")
    equal(harness.prop(COMPANION, PATH, COMPANION, "Version"), 2, "the interface's version")
    invalid = "org.freedesktop.DBus.Error.InvalidArgs"
    for method, sig, args in (("WarpPointer", "(ii)", (-1, 5)), ("WarpPointer", "(ii)", (1280, 0)),
                              ("WarpPointer", "(ii)", (0, 800)), ("WatchPointer", "(u)", (15,)),
                              ("WatchPointer", "(u)", (1001,)), ("HoldOverlay", "(s)", ("",)),
                              ("HoldOverlay", "(s)", ("x" * 257,))):
        equal(refused(method, sig, *args), invalid, f"{method}{args}")
    check(not any(o.startswith(("warp", "above", "stick")) for o in host.out), f"nothing done: {host.out}")
    # Another process, without a window or an overlay of its own, learns nothing
    # of the desktop and may not move the pointer.
    for method, args in (("WarpPointer", ["300", "450"]), ("GetPointer", []), ("WatchPointer", ["100"]),
                         ("FrontFullscreen", []), ("FocusOverlay", ["true"])):
        other = subprocess.run(["gdbus", "call", "--session", "--dest", COMPANION, "--object-path", PATH,
                                "--method", f"{COMPANION}.{method}", *args],
                               capture_output=True, text=True, timeout=20)
        check(other.returncode != 0 and "AccessDenied" in other.stderr,
              f"{method} for a program without a window: {other.stdout} {other.stderr}")
    check("warp 300 450" not in host.out, "the pointer stayed")
    equal(call("WarpPointer", "(ii)", 300, 450), (), "moving the pointer")
    wait_for(lambda: "warp 300 450" in host.out, what="the pointer moved")
    equal(call("GetPointer"), (300, 450), "the pointer where it was moved")


def test_each_layout_holds_only_the_callers_overlay_over_the_monitor_out_of_the_focus(host):
    changes = []
    sub = harness.bus.signal_subscribe(COMPANION, COMPANION, "FullscreenChanged", PATH, None,
                                       Gio.DBusSignalFlags.NONE, lambda *a: changes.append(a[5].unpack()[0]))
    try:
        equal(call("HoldOverlay", "(s)", "Nappity"), (1,), "the caller's windows named Nappity")
        equal(call("HoldOverlay", "(s)", "Settings"), (1,), "the caller's windows named Settings")
        equal(call("HoldOverlay", "(s)", "Film"), (0,), "the caller's windows named Film (another's)")
        # Above, on every workspace, and at the monitor's corner, not below the top bar.
        wait_for(lambda: "place 1 0 0" in host.out and "place 2 0 0" in host.out, what=f"placed: {host.out}")
        for line in ("above 1", "stick 1", "above 2", "stick 2", "raise 1"):
            check(line in host.out, f"{line} in {host.out}")
        check(not any(o in ("above 3", "above 4", "place 3 0 0") for o in host.out),
              f"another process's windows untouched: {host.out}")
        # Titles are kept for windows still to come, a few at most.
        equal(call("HoldOverlay", "(s)", "Later"), (0,), "a fourth title")
        equal(refused("HoldOverlay", "(s)", "One too many"), "org.freedesktop.DBus.Error.LimitsExceeded",
              "a fifth title")

        # The shell gives the overlay the focus (a click on the pet): it goes straight back.
        n = host.mark()
        host.do("focus 1")
        equal(host.out[n:], ["focus 1", "focus 4", "done focus"], "the focus given back to the user's window")
        # A new overlay window shown with the focus: held, placed and the focus back.
        n = host.mark()
        host.do("map")
        wait_for(lambda: "place 5 0 0" in host.out[n:], what=f"the new window placed: {host.out[n:]}")
        check("above 5" in host.out[n:] and "focus 4" in host.out[n:], f"held and the focus back: {host.out[n:]}")
        # Pressed into its card, the caller may have the focus, until it says no more.
        n = host.mark()
        equal(call("FocusOverlay", "(b)", True), (), "the overlay taking the keyboard")
        host.do("focus 1")
        check("focus 4" not in host.out[n:], f"the focus kept by the overlay: {host.out[n:]}")
        equal(call("FocusOverlay", "(b)", False), (), "the overlay giving the keyboard back")
        wait_for(lambda: "focus 4" in host.out[n:], what=f"the focus back: {host.out[n:]}")

        # Another program's window is full screen in front, until it is not; no pid is told.
        equal(call("FrontFullscreen"), (True,), "full screen in front")
        wait_for(lambda: changes[:1] == [True], what=f"the first word of full screen: {changes}")
        host.do("unfullscreen")
        equal(call("FrontFullscreen"), (False,), "no full-screen window")
        wait_for(lambda: changes[-1:] == [False], what=f"the change of full screen: {changes}")
    finally:
        harness.bus.signal_unsubscribe(sub)

    host.do("disable")
    check("unabove 1" in host.out and "unabove 2" in host.out, f"windows let go: {host.out}")
    check("disabled, handlers 0, watches 0" in host.out, f"every handler and watch let go: {host.out}")
    wait_for(lambda: not harness.has_owner(COMPANION), what="the name given up")


def test_each_layout_sends_each_pointer_move_once_until_the_watch_ends(host):
    seen = []
    sub = harness.bus.signal_subscribe(COMPANION, COMPANION, "PointerMoved", PATH, None, Gio.DBusSignalFlags.NONE,
                                       lambda *a: seen.append(tuple(a[5].unpack())))
    try:
        equal(call("WatchPointer", "(u)", 16), (), "watching the pointer")
        # The position now, so the watcher need not ask; then each move, once.
        wait_for(lambda: seen == [(10, 20)], what=f"the first position: {seen}")
        for xy in ((100, 200), (100, 200), (101, 200)):
            host.do(f"move {xy[0]} {xy[1]}")
        wait_for(lambda: seen[-1] == (101, 200), what=f"the last move: {seen}")
        equal(seen, [(10, 20), (100, 200), (101, 200)], "moves, without repeats")
        equal(call("WatchPointer", "(u)", 0), (), "no more watching")
        host.do("move 5 5")
        # A signal sent before this answer would arrive before it.
        equal(call("GetPointer"), (5, 5), "the pointer")
        harness.pump()
        equal(seen[-1], (101, 200), "nothing after the watch ended")
    finally:
        harness.bus.signal_unsubscribe(sub)
