"""The program on headless GNOME Shell (conftest.py's `gnome`) with its
companion extension (gnome-extension/) linked for the user as the package
links it, and turned on before the shell starts: the pointer is seen
everywhere, strict mode moves it, full-screen native windows are seen and the
overlay stays above the window the user clicks."""

import contextlib
import os
import subprocess
import sys

from gi.repository import GLib

import harness
from desktops import COMPANION, UUID, WORK, here, lines_before_click, pet, program, status
from harness import check, equal, wait_for


def companion_pointer():
    return tuple(harness.call(COMPANION, "/app/nappity/Companion", COMPANION, "GetPointer"))


def shell_pointer(app):
    return app.invoke("pet", "window_cursor_position").get("ok")


@contextlib.contextmanager
def with_companion(d, name):
    """The program on GNOME Shell once the companion answers it; stopped afterwards."""
    app = program(d, name)
    try:
        wait_for(lambda: status(app).get("gnomeCompanion") is True, timeout=10, what="the companion answering")
        yield app
    finally:
        app.stop()


def test_the_pointer_is_seen_everywhere_and_clicks_outside_the_pet_reach_the_native_window(gnome):
    d = gnome
    with with_companion(d, "gnome-pointer") as app:
        for x, y in ((200, 200), (1100, 300), (640, 500)):
            # Far from the pet: only the desktop's shell sees the pointer there.
            d.move(x, y)
            wait_for(lambda: shell_pointer(app) == {"x": x, "y": y}, timeout=5,
                     what=f"the pointer read at {x},{y}: {shell_pointer(app)}")
            check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
        def page_pointer():
            p = pet(app)["pointer"]
            return p["x"] is not None and (round(p["x"]), round(p["y"])) == (640, 500)
        wait_for(page_pointer, timeout=5, what=f"the page's pointer at 640,500: {pet(app)['pointer']}")


def test_strict_mode_moves_the_pointer(gnome):
    d = gnome
    with with_companion(d, "gnome-strict") as app:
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


def test_a_full_screen_native_window_is_seen_and_the_overlay_stays_above_a_clicked_window(gnome):
    d = gnome
    with with_companion(d, "gnome-above") as app:
        equal(status(app)["fullscreen"], False, "full screen with a maximized window in front")
        # The user clicks the window below: it comes to the front, the pet stays above it.
        check(d.click_reaches_probe(200, 200), "a click on the native window")
        def pet_takes_the_click():
            v = pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            before = len(d.probe.lines())
            d.move(x, y)
            d.click()
            return not any(line.startswith("click ") for line in lines_before_click(d, before))
        wait_for(pet_takes_the_click, timeout=10, what="a click on the pet staying with the pet")

        log = os.path.join(WORK, "probe-fullscreen.log")
        open(log, "w").close()
        full = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), log, "--fullscreen"], env=d.env)
        try:
            wait_for(lambda: status(app)["fullscreen"] is True, timeout=10, what="the full-screen window seen")
        finally:
            full.terminate()
            full.wait(10)
        wait_for(lambda: status(app)["fullscreen"] is False, timeout=10, what="full screen gone with the window")


def extension(turn_on):
    method = "EnableExtension" if turn_on else "DisableExtension"
    harness.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                 method, GLib.Variant("(s)", (UUID,)))


def test_without_the_companion_the_program_goes_on_and_the_settings_window_says_how_to_turn_it_on(gnome):
    d = gnome
    app = program(d, "gnome-off")
    note = "const n = document.getElementById('companionNote'); return !n.hidden && n.textContent"
    try:
        extension(False)
        try:
            wait_for(lambda: status(app)["gnomeCompanion"] is False, timeout=10, what="the status to say it is gone")
            # As without it: the pointer is known only over the overlay and cannot be moved.
            d.move(200, 200)
            check("err" in app.invoke("pet", "window_set_cursor_position", {"x": 300, "y": 450}),
                  "the pointer cannot be moved without the companion")
            check(d.click_reaches_probe(200, 200), "a click outside the pet reaches the native window")
            app.ensure_settings()
            wait_for(lambda: "Nappity companion" in (app.eval("settings", note) or ""), timeout=10, what="the note shown")
        finally:
            extension(True)
        wait_for(lambda: status(app)["gnomeCompanion"] is True, timeout=10, what="the companion back")
        wait_for(lambda: app.eval("settings", note) is False, timeout=10, what="the note gone")
    finally:
        app.stop()
