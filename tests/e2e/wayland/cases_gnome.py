"""The program on headless GNOME Shell with its top bar (conftest.py's `gnome`)
and the companion extension (gnome-extension/) linked for the user as the
package links it, and turned on before the shell starts: the overlay lies over
the whole monitor and never takes the focus from the user's window, the
pointer is seen everywhere, a reminder holds it where it is and the card's
button works where it is drawn, strict mode moves it, full-screen native
windows are seen and the overlay stays above the window the user clicks."""

import contextlib
import os
import subprocess
import sys
import time

from gi.repository import GLib

import harness
from desktop import painted, pixel
from desktops import (COMPANION, HEIGHT, KEY_FILE, UUID, WIDTH, WORK, here, keys_reach_probe,
                      lines_before_click, move_seen_by_page, pet, program, status)
from harness import HOLD_SECONDS, check, equal, wait_for

def refused_to_the_suite():
    try:
        harness.call(COMPANION, "/app/nappity/Companion", COMPANION, "GetPointer")
    except GLib.Error as e:
        return "AccessDenied" in str(e)
    return False


def shell_pointer(app):
    return app.invoke("pet", "window_cursor_position").get("ok")


@contextlib.contextmanager
def with_companion(d, name, settings=None):
    """The program on GNOME Shell once the companion answers it; stopped afterwards."""
    app = program(d, name, settings) if settings else program(d, name)
    try:
        wait_for(lambda: status(app).get("gnomeCompanion") is True, timeout=10, what="the companion answering")
        yield app
    finally:
        app.stop()


def test_the_overlay_covers_the_monitor_draws_the_pet_where_the_page_puts_it_and_takes_no_focus(gnome):
    d = gnome
    seen = len(d.probe.lines())
    with with_companion(d, "gnome-placed") as app:
        # The page's first input region makes mutter look again for the surface under the pointer
        # by a pixel of height for one frame: the size is read once that has come back.
        def whole_monitor():
            v = pet(app)
            return v if (v["w"], v["h"]) == (WIDTH, HEIGHT) else None
        v = wait_for(whole_monitor, timeout=5, what=lambda: f"the page's size to be the whole monitor: {pet(app)}")
        check(v["y"] > HEIGHT - 10, f"the pet asleep on the monitor's floor: {v}")
        # Asleep in the middle of the screen, the pet is drawn right above its feet
        # and nothing below them: the page's (640, 420) is the screen's.
        app.eval("pet", """const b = nappity.brain; b.pet.jump = null; b.pet.x = 640; b.pet.y = 420;
          b.setState("sleep", 3600); b.pet.pose = "sleep"; b.pet.bubble = null; return true""")

        def drawn():
            shot = d.screenshot("gnome-asleep")
            background = pixel(shot, 10, HEIGHT // 2)
            above = painted(shot, 570, 330, 710, 418, background)
            below = painted(shot, 570, 426, 710, 480, background)
            return (above, below) if above > 800 and below < 40 else None
        wait_for(drawn, timeout=10, what="the pet drawn above its feet at 640,420 and nothing below them")
        equal(d.probe.focus_changes(seen), [], "focus changes of the native window while the program starts")

        # A click on the pet stays with the pet and leaves the focus where it was.
        before = len(d.probe.lines())
        move_seen_by_page(d, app, 640, 400)
        d.click()
        lines = lines_before_click(d, before, 200, 600)
        check(not any(line.startswith("click ") for line in lines), f"the click on the pet reached the window: {lines}")
        equal(d.probe.focus_changes(seen), [], "focus changes of the native window after a click on the pet")
        wait_for(lambda: keys_reach_probe(d, "q"), timeout=10, what="a key typed reaching the native window")


def test_a_reminder_holds_the_pointer_where_it_is_and_the_button_as_drawn_ends_it(gnome):
    d = gnome
    with with_companion(d, "gnome-reminder", KEY_FILE) as app:
        d.move(420, 330)
        # The break comes while the pointer rests where the page sees it.
        wait_for(lambda: pet(app)["pointer"] == {"x": 420, "y": 330}, timeout=5,
                 what=lambda: f"the page's pointer at 420,330: {pet(app)['pointer']}")
        seen = len(d.probe.lines())
        app.eval("pet", "nappity.remindNow(); return true")

        def holding():
            v = pet(app)
            return v["state"] == "grab" and v["card"] and v
        v = wait_for(holding, timeout=20, what=lambda: f"the pet to hang on the pointer with its card: {pet(app)}")
        equal((round(v["pointer"]["x"]), round(v["pointer"]["y"])), (420, 330), "where the page holds the pointer")
        equal(d.probe.focus_changes(seen), [], "focus changes of the native window as the reminder starts")

        card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")
        def card_drawn():
            shot = d.screenshot("gnome-card")
            inside = painted(shot, card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4, pixel(shot, 10, HEIGHT - 10))
            return inside > 0.9 * (card[2] - card[0] - 8) * (card[3] - card[1] - 8)
        wait_for(card_drawn, timeout=10, what=f"the card drawn at {card}")

        hold = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), shown: r.width > 0 };""")
        check(hold["shown"], "the hold button is on the card")
        # Through the corner the pet would leap after the pointer and the card follow it.
        move_seen_by_page(d, app, hold["x"], hold["y"], move=lambda x, y: d.move_from((420, 330), x, y))
        d.press()
        time.sleep(HOLD_SECONDS + 0.3)
        d.release()
        wait_for(lambda: not pet(app)["card"], timeout=10,
                 what=lambda: f"the card to hide after the button held at {hold}: {pet(app)}")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        # Pressed into the card, the overlay may take the keyboard; it gives it back with the card.
        wait_for(lambda: d.probe.focus_changes(seen)[-1:] in ([], ["focus in"]), timeout=5,
                 what=lambda: f"the native window's focus back: {d.probe.focus_changes(seen)}")
        wait_for(lambda: d.click_reaches_probe(200, 600), timeout=10, what="clicks reaching the native window again")
        wait_for(lambda: keys_reach_probe(d, "w"), timeout=10, what="a key typed reaching the native window")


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
        wait_for(lambda: shell_pointer(app) == {"x": 300, "y": 450}, timeout=5,
                 what=lambda: f"the pointer where it was moved: {shell_pointer(app)}")
        # A relative move goes on from where the pointer was put: a click after one
        # pixel to the right lands as a click made at 301,450. (The suite may not
        # ask the companion itself: it has no window.)
        check(refused_to_the_suite(), "the companion answering the suite, a program without a window")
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
            # The overlay may lie under the user's windows now: a reminder also goes
            # out as GNOME Shell's own notification, a banner at the top of the screen
            # (GNOME shows none for the window in front, so the user works in theirs).
            check(d.click_reaches_probe(900, 600), "a click on the native window beside the settings")
            before = d.screenshot("gnome-off-before")
            app.eval("pet", "nappity.remindNow(); return true")
            wait_for(lambda: pet(app)["card"], timeout=20, what=lambda: f"the card out: {pet(app)}")

            seen = []

            def banner():
                """The banner's box and look once it has come to rest: the dark panel that was not there
                before, under the top bar's middle, in the same place on two screenshots running."""
                shot = d.screenshot("gnome-off-notice")
                dark = lambda x, y: sum(pixel(shot, x, y)) < 300 and sum(pixel(before, x, y)) > 600
                rows = [y for y in range(34, 300) if dark(WIDTH // 2, y)]
                if len(rows) < 60:
                    return None
                middle = (rows[0] + rows[-1]) // 2
                cols = [x for x in range(0, WIDTH) if dark(x, middle)]
                seen.append((cols[0], rows[0], cols[-1], rows[-1]))
                return len(seen) > 1 and seen[-1] == seen[-2] and (seen[-1], shot)
            (left, top, right, bottom), calm = wait_for(
                banner, timeout=10,
                what=lambda: f"GNOME Shell's banner of the reminder at the top of the screen, at rest (seen at {seen[-3:]})")
            # Its first button, at the bottom left, is the card's hold button.
            x, y = left + (right - left) // 4, bottom - 20
            d.move(x, y)
            # The banner is the shell's own: no window of ours or the probe's sees the pointer
            # over it. As a hand waits for the button to light up, the press waits until the
            # shell draws the button under the pointer otherwise than before.
            box = (x - 40, y - 8, x + 40, y + 8)
            lit = lambda: sum(pixel(shot, px, py) != pixel(calm, px, py)  # noqa: E731
                              for shot in [d.screenshot("gnome-off-hover")]
                              for px in range(box[0], box[2]) for py in range(box[1], box[3]))
            wait_for(lambda: lit() > 100, timeout=10, what=f"the banner's button at {x},{y} lit under the pointer")
            d.click()
            wait_for(lambda: not pet(app)["card"], timeout=10,
                     what=lambda: f"the reminder ended by the banner's first button: {pet(app)}")
            wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
            wait_for(lambda: d.click_reaches_probe(900, 600), timeout=10, what="clicks reaching the native window again")
        finally:
            # As the README tells users: the command writes the setting the shell follows
            # (here its keyfile backend, on a desktop dconf).
            on = subprocess.run(["gnome-extensions", "enable", UUID], env={**d.env, "GSETTINGS_BACKEND": "keyfile"},
                                capture_output=True, text=True, timeout=20)
            if on.returncode != 0:
                extension(True)
            equal((on.returncode, on.stderr), (0, ""), "gnome-extensions enable")
        wait_for(lambda: status(app)["gnomeCompanion"] is True, timeout=10, what="the companion back")
        wait_for(lambda: app.eval("settings", note) is False, timeout=10, what="the note gone")
    finally:
        app.stop()
