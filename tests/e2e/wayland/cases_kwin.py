"""The program on headless KWin (conftest.py's `kwin`), KDE Plasma's
compositor, with a native window beneath the overlay, seen from outside: the
window's own focus lines, what reaches it, and KWin's screenshots. KWin 5.27
makes any layer surface it is clicked on the active window, whatever the
surface asked for: the focus leaves the window for the length of a press on
the overlay, and the program gives it back once the press is over."""

import os
import subprocess
import sys
import time

import pytest

import cases_strict
from desktops import HEIGHT, KEY_FILE, WIDTH, WORK, Probe, here, move_seen_by_page, pet, program, status
from harness import HOLD_SECONDS, check, equal, wait_for

# Channels that differ by more than this are a change the overlay drew (the card is white
# on the light grey window).
TOLERANCE = 6


def changed(before, after, box):
    """The share of pixels in box (x, y, w, h, clipped to the screen) that differ between two
    screenshots."""
    _, _, a = before
    _, _, b = after
    x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
    x1, y1 = min(WIDTH, int(box[0] + box[2])), min(HEIGHT, int(box[1] + box[3]))
    if x1 <= x0 or y1 <= y0:
        return 0.0
    n = 0
    for y in range(y0, y1):
        ra, rb = a[y][x0 * 4:x1 * 4], b[y][x0 * 4:x1 * 4]
        if ra == rb:
            continue
        n += sum(1 for i in range(0, len(ra), 4)
                 if max(abs(ra[i + c] - rb[i + c]) for c in range(3)) > TOLERANCE)
    return n / ((x1 - x0) * (y1 - y0))


def changed_box(before, after):
    """The smallest box (x0, y0, x1, y1) holding every changed pixel, or None."""
    _, _, a = before
    _, _, b = after
    found = None
    for y in range(HEIGHT):
        if a[y] == b[y]:
            continue
        xs = [i // 4 for i in range(0, WIDTH * 4, 4)
              if max(abs(a[y][i + c] - b[y][i + c]) for c in range(3)) > TOLERANCE]
        if xs:
            x0, x1 = xs[0], xs[-1]
            found = (x0, y, x1, y) if not found else (min(found[0], x0), found[1], max(found[2], x1), y)
    return found


def hit_box(app):
    b = app.eval("pet", "return nappity.brain.hitBox()")
    return b["x"], b["y"], b["w"], b["h"]


def rect(app, element):
    return app.eval("pet", f"""const r = document.getElementById("{element}").getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];""")


def focus_lines(d, since):
    return [line for line in d.probe.lines()[since:] if line.startswith("focus ")]


def focus_back(d, seen):
    """Waits until the native window has the focus again after a press: KWin hands the focus out
    with the press, and the window has heard of it once its round trip is back; until then its
    last word may still be the focus it had before."""
    d.probe.sync()
    wait_for(lambda: d.focused_probe(), timeout=5, what=lambda: f"the focus back: {focus_lines(d, seen)}")


def key_reaches(d, name):
    """A key typed now reaches the native window (the probe writes a line for it)."""
    count = lambda: d.probe.lines().count(f"key {name}")  # noqa: E731
    before = count()
    d.type(name)
    try:
        wait_for(lambda: count() > before, timeout=3, what=f"the key {name} on the native window")
    except AssertionError:
        return False
    return True


def press_over(d, app, x, y, secs=0.0):
    """A hand's press at (x, y) on the overlay: the pointer arrives (the page sees it there),
    then presses, holds and lets go."""
    move_seen_by_page(d, app, x, y)
    d.press()
    if secs:
        time.sleep(secs)
    d.release()


def test_the_pet_shows_where_the_page_says_and_clicks_and_keys_stay_with_the_window(kwin):
    d = kwin
    seen = len(d.probe.lines())
    base = d.screenshot("kwin-before")
    app = program(d, "kwin-start")
    try:
        p = pet(app)
        equal((p["w"], p["h"]), (WIDTH, HEIGHT), "the overlay's size")
        box = hit_box(app)
        # The page's first frame is on the screen once the screenshot differs where the pet is.
        start = wait_for(lambda: (lambda s: changed(base, s, box) > 0.15 and s)(d.screenshot("kwin-start")),
                         timeout=10, what=f"the sleeping pet drawn in its box {box}")
        drawn = changed_box(base, start)
        margin = 60 * p["scale"]
        check(drawn[0] >= box[0] - margin and drawn[2] <= box[0] + box[2] + margin and
              drawn[1] >= box[1] - 2 * margin and drawn[3] <= HEIGHT - 1,
              f"everything drawn {drawn} lies about the pet's box {box}")
        check(drawn[3] >= box[1] + box[3] - 10, f"the pet's feet on the screen: drawn {drawn}, box {box}")
        equal(focus_lines(d, seen), [], "focus changes of the native window while the program started")

        x, y = round(p["x"]), round(p["y"] - 20 * p["scale"])

        def over_the_pet():
            d.move(x, y)
            d.move(x + 1, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - (x + 1)) <= 1
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet")
        clicks = len(d.probe.clicks())
        d.click()
        # The press went to the pet; the window has its focus back once it is over.
        focus_back(d, seen)
        check(key_reaches(d, "q"), "a key typed right after the click on the pet reaching the window")
        equal(len(d.probe.clicks()), clicks, "clicks on the pet reaching the native window")
        # Still drawn after it gave the focus back.
        check(changed(base, d.screenshot("kwin-after-click"), hit_box(app)) > 0.15, "the pet drawn after the click")

        b = hit_box(app)
        for cx, cy in ((200, 200), (640, 120), (1100, 400), (60, HEIGHT - 20), (round(b[0] - 6), round(b[1] + b[3] / 2))):
            check(d.click_reaches_probe(cx, cy), f"a click at {cx},{cy} reached the native window")
        d.probe.sync()
        check(d.focused_probe(), "the native window has the focus")
        check(key_reaches(d, "x"), "a key typed reaching the native window")
    finally:
        app.stop()


@pytest.mark.parametrize("run", [1, 2, 3, 4])
def test_a_reminder_is_seen_on_the_pointer_and_the_hold_button_as_drawn_ends_it(kwin, run):
    d = kwin
    base = d.screenshot(f"kwin-reminder-{run}-before")
    app = program(d, f"kwin-reminder-{run}", KEY_FILE)
    try:
        seen = len(d.probe.lines())
        px, py = (420, 330) if run % 2 else (700, 450)
        cases_strict.hold_the_pet_on(d, app, px, py)
        shot = d.screenshot(f"kwin-reminder-{run}")
        box = hit_box(app)
        check(box[0] - 20 <= px <= box[0] + box[2] + 20 and box[1] - 40 <= py <= box[1] + box[3] + 20,
              f"the pet {box} on the pointer {px},{py}")
        check(changed(base, shot, box) > 0.15, f"the pet drawn on the pointer, in {box}")
        card, hold = rect(app, "card"), rect(app, "hold")
        check(changed(base, shot, card) > 0.5, f"the card drawn where the page has it: {card}")
        check(changed(base, shot, hold) > 0.5, f"the hold button drawn where the page has it: {hold}")
        equal(focus_lines(d, seen), [], "focus changes of the native window as the reminder came")

        # A click away from the card goes nowhere, and leaves the focus with the window.
        clicks = len(d.probe.clicks())
        press_over(d, app, 200, 200)
        focus_back(d, seen)
        check(pet(app)["card"], "the card still out after a click beside it")

        # The button as drawn: pressed at the middle of what the screenshot shows there.
        hx, hy = round(hold[0] + hold[2] / 2), round(hold[1] + hold[3] / 2)
        press_over(d, app, hx, hy, HOLD_SECONDS + 0.3)
        wait_for(lambda: not pet(app)["card"], timeout=10,
                 what=lambda: f"the card to hide after the held button: {pet(app)}, {app.eval('pet', 'return nappity.brain.pet.state')}")
        equal(len(d.probe.clicks()), clicks, "clicks reaching the native window during the reminder")
        # The user pressed into the card: the focus went there and comes back with the card gone.
        focus_back(d, seen)
        check(key_reaches(d, "q"), "a key typed after the reminder reaching the window")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        wait_for(lambda: d.click_reaches_probe(200, 200), timeout=10, what="clicks reaching the native window again")
    finally:
        app.stop()


def test_after_a_press_in_the_card_the_space_key_held_ends_the_reminder(kwin):
    d = kwin
    app = program(d, "kwin-space", KEY_FILE)
    try:
        seen = len(d.probe.lines())
        cases_strict.hold_the_pet_on(d, app, 420, 330)
        card, hold = rect(app, "card"), rect(app, "hold")
        # On the card, beside its buttons: above the hold button.
        press_over(d, app, round(card[0] + card[2] / 2), round(card[1] + 12))
        check(pet(app)["card"], "the card still out after a press on it")
        d.key("space", True)
        time.sleep(HOLD_SECONDS + 0.3)
        d.key("space", False)
        wait_for(lambda: not pet(app)["card"], timeout=10, what="the card to hide after Space was held")
        focus_back(d, seen)
        check(key_reaches(d, "q"), "a key typed after the reminder reaching the window")
    finally:
        app.stop()


class FullScreenProbe(Probe):
    def __init__(self, d):
        self.path = os.path.join(WORK, "probe-kwin-fullscreen.log")
        open(self.path, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), self.path, "--fullscreen"],
                                     env=d.env)
        wait_for(lambda: "focus in" in self.lines(), what="the full-screen window focused")


def full_screen(d):
    full = FullScreenProbe(d)
    below, d.probe = d.probe, full
    return full, below


def back(d, full, below):
    d.probe = below
    full.proc.terminate()
    full.proc.wait(10)


def test_over_a_full_screen_window_strict_mode_holds_and_lets_go(kwin):
    d = kwin
    full, below = full_screen(d)
    try:
        app = program(d, "kwin-fullscreen-strict", cases_strict.STRICT_FILE)
        try:
            seen = len(d.probe.lines())
            # KWin grants a pointer lock only to the active window, which the overlay is not:
            # the pet follows the pointer as it is, as on sway.
            cases_strict.hold_and_free(d, app, locks=False)
            d.probe.sync()
            check(d.focused_probe(), f"the full-screen window keeps the focus: {focus_lines(d, seen)}")
        finally:
            app.stop()
    finally:
        back(d, full, below)


@pytest.mark.xfail(strict=True, reason="KWin lists its windows only to clients it trusts "
                   "(org_kde_plasma_window_management); the program has no way to see full screen there")
def test_a_full_screen_window_is_seen(kwin):
    d = kwin
    full, below = full_screen(d)
    try:
        app = program(d, "kwin-fullscreen")
        try:
            wait_for(lambda: status(app)["fullscreen"] is True, timeout=5, what=f"full screen seen: {status(app)}")
        finally:
            app.stop()
    finally:
        back(d, full, below)
