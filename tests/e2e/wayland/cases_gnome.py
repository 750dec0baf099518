#!/usr/bin/python3
"""The program on headless GNOME Shell with its companion extension (gnome-extension/)
installed for the user and turned on before the shell starts: the pointer is seen
everywhere, strict mode moves it, full-screen native windows are seen and the
overlay stays above the window the user clicks. Run by run.sh after cases_wayland.py."""

import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import cases_wayland as W  # noqa: E402
from gi.repository import GLib  # noqa: E402
from harness import check, equal, wait_for  # noqa: E402

UUID = "companion@nappity.app"
EXTENSION = os.path.join(here, "extension")


class GnomeShell(W.Mutter):
    """GNOME Shell on mutter: input through the same remote desktop interface."""

    name = "gnome-shell"
    command = "gnome-shell"
    desktop = "GNOME"

    def prepare(self, env):
        # The extension for this user, turned on before the shell reads its settings.
        folder = os.path.join(env["HOME"], ".local", "share", "gnome-shell", "extensions", UUID)
        os.makedirs(folder, exist_ok=True)
        for f in os.listdir(EXTENSION):
            with open(os.path.join(EXTENSION, f), "rb") as src, open(os.path.join(folder, f), "wb") as dst:
                dst.write(src.read())
        env = {**env, "GSETTINGS_BACKEND": "keyfile"}
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", f"['{UUID}']"],
                       env=env, check=True, timeout=20)
        # The pointer is put in the top-left corner before each move: no overview there.
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-hot-corners", "false"],
                       env=env, check=True, timeout=20)
        # The shell asks logind on the system bus: a private bus with nobody on it
        # stands in for the machine's (which a container may not have).
        socket = os.path.join(RUN, "system_bus")
        self.system_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address", f"unix:path={socket}"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(socket), what="the stand-in system bus")
        return {**env, "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={os.path.join(RUN, 'system_bus')}"}

    def __init__(self):
        os.makedirs(RUN, mode=0o700, exist_ok=True)
        self.system_bus = None
        try:
            super().__init__()
            wait_for(lambda: W.harness.has_owner(COMPANION), timeout=20, what="the companion extension on the bus")
        except BaseException:
            for proc in (getattr(self, "proc", None), self.system_bus):
                if proc:
                    proc.kill()
                    proc.wait()
            raise

    def settle(self):
        # The shell starts in the overview, which takes the clicks: Escape leaves it.
        for down in (True, False):
            self._call(self.session, self.SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xFF1B, down)))

    def stop(self):
        try:
            super().stop()
        finally:
            self.system_bus.terminate()
            self.system_bus.wait(10)


RUN = W.RUN
COMPANION = "app.nappity.Companion"
CASES = []


def case(fn):
    CASES.append((fn, ("gnome-shell",)))
    return fn


def companion_pointer():
    return tuple(W.harness.call(COMPANION, "/app/nappity/Companion", COMPANION, "GetPointer"))


def shell_pointer(app):
    return app.invoke("pet", "window_cursor_position").get("ok")


@case
def the_pointer_is_seen_everywhere_and_clicks_outside_the_pet_reach_the_native_window(d):
    app = W.program(d, "gnome-pointer")
    try:
        wait_for(lambda: W.status(app).get("gnomeCompanion") is True, timeout=10, what="the companion answering")
        for x, y in ((200, 200), (1100, 300), (640, 500)):
            # Far from the pet: only the desktop's shell sees the pointer there.
            d.move(x, y)
            wait_for(lambda: shell_pointer(app) == {"x": x, "y": y}, timeout=5,
                     what=f"the pointer read at {x},{y}: {shell_pointer(app)}")
            check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
        def page_pointer():
            p = W.pet(app)["pointer"]
            return p["x"] is not None and (round(p["x"]), round(p["y"])) == (640, 500)
        wait_for(page_pointer, timeout=5, what=f"the page's pointer at 640,500: {W.pet(app)['pointer']}")
    finally:
        app.stop()


@case
def strict_mode_moves_the_pointer(d):
    app = W.program(d, "gnome-strict")
    try:
        wait_for(lambda: W.status(app).get("gnomeCompanion") is True, timeout=10, what="the companion answering")
        d.move(100, 100)
        # What strict mode asks of the shell: the pointer goes where the pet drags it.
        got = app.invoke("pet", "window_set_cursor_position", {"x": 300, "y": 450})
        equal(got, {"ok": None}, "moving the pointer")
        wait_for(lambda: companion_pointer() == (300, 450), timeout=5,
                 what=f"the desktop's pointer where it was moved: {companion_pointer()}")
        # A relative move goes on from where the pointer was put: a click after one
        # pixel to the right lands as a click made at 301,450.
        before = len(d.probe.clicks())
        d._call(d.session, d.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (1.0, 0.0)))
        d.click()
        wait_for(lambda: len(d.probe.clicks()) > before, timeout=5, what="the click on the native window")
        moved_to = d.probe.clicks()[-1]
        check(d.click_reaches_probe(301, 450), "a click at 301,450")
        equal(moved_to, d.probe.clicks()[-1], "where the click after the pointer was moved landed")
        bad = app.invoke("pet", "window_set_cursor_position", {"x": 99999, "y": 10})
        check("err" in bad, f"a position off the screen is refused: {bad}")
    finally:
        app.stop()


@case
def a_full_screen_native_window_is_seen_and_the_overlay_stays_above_a_clicked_window(d):
    app = W.program(d, "gnome-above")
    try:
        wait_for(lambda: W.status(app).get("gnomeCompanion") is True, timeout=10, what="the companion answering")
        equal(W.status(app)["fullscreen"], False, "full screen with a maximized window in front")
        # The user clicks the window below: it comes to the front, the pet stays above it.
        check(d.click_reaches_probe(200, 200), "a click on the native window")
        def pet_takes_the_click():
            v = W.pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            before = len(d.probe.clicks())
            d.move(x, y)
            d.click()
            time.sleep(0.3)
            return len(d.probe.clicks()) == before
        wait_for(pet_takes_the_click, timeout=10, what="a click on the pet staying with the pet")

        log = os.path.join(W.WORK, "probe-fullscreen.log")
        open(log, "w").close()
        full = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), log, "--fullscreen"], env=d.env)
        try:
            wait_for(lambda: W.status(app)["fullscreen"] is True, timeout=10, what="the full-screen window seen")
        finally:
            full.terminate()
            full.wait(10)
        wait_for(lambda: W.status(app)["fullscreen"] is False, timeout=10, what="full screen gone with the window")
    finally:
        app.stop()


def extension(turn_on):
    method = "EnableExtension" if turn_on else "DisableExtension"
    W.harness.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                 method, GLib.Variant("(s)", (UUID,)))


@case
def without_the_companion_the_program_goes_on_and_the_settings_window_says_how_to_turn_it_on(d):
    app = W.program(d, "gnome-off")
    note = "const n = document.getElementById('companionNote'); return !n.hidden && n.textContent"
    try:
        extension(False)
        try:
            wait_for(lambda: W.status(app)["gnomeCompanion"] is False, timeout=10, what="the status to say it is gone")
            # As without it: the pointer is known only over the overlay and cannot be moved.
            d.move(200, 200)
            check("err" in app.invoke("pet", "window_set_cursor_position", {"x": 300, "y": 450}),
                  "the pointer cannot be moved without the companion")
            check(d.click_reaches_probe(200, 200), "a click outside the pet reaches the native window")
            app.ensure_settings()
            wait_for(lambda: "Nappity companion" in (app.eval("settings", note) or ""), timeout=10, what="the note shown")
        finally:
            extension(True)
        wait_for(lambda: W.status(app)["gnomeCompanion"] is True, timeout=10, what="the companion back")
        wait_for(lambda: app.eval("settings", note) is False, timeout=10, what="the note gone")
    finally:
        app.stop()


if __name__ == "__main__":
    sys.exit(W.main(kinds=(GnomeShell,), registered=CASES))
