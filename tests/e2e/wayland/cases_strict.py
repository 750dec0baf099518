"""Strict mode on Wayland desktops without GNOME's companion (conftest.py's
`desktop`): while the pet holds the pointer it is locked to the overlay, the
user's motion moves the cursor the pet drags at a fraction of the hand's, and
when the reminder ends the pointer is free again, shown where it was held
where the compositor honours the position hint. And a still pointer the pet
walks away from is over the window below again."""

import os
import signal

import pytest
from gi.repository import GLib

from desktops import KEY_FILE, Mutter, pet, program
from harness import check, equal, wait_for

STRICT_FILE = KEY_FILE.replace(b'"strict": false', b'"strict": true')
# sway 1.7 turns on a pointer constraint only for the focused window's surface,
# never for a layer surface: there the pet follows the pointer as it is.
LOCKS = {"sway": False, "mutter": True}
STEPS, STEP = 8, 4


def move_by(d, dx, dy):
    """Relative motion, all a locked pointer still reports."""
    if isinstance(d, Mutter):
        d._call(d.session, d.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(dx), float(dy))))
    else:
        d.do("rel", dx, dy)


def shown(app):
    """Where the program says the pointer is (the held cursor while locked)."""
    got = app.invoke("pet", "window_cursor_position")
    check("ok" in got, f"the pointer position: {got}")
    got = got["ok"]
    return got["x"], got["y"]


def hold_the_pet_on(d, app, x, y):
    d.move(x, y)
    app.eval("pet", "nappity.remindNow(); return true")
    wait_for(lambda: pet(app)["state"] in ("approach", "grab"), timeout=5, what="the reminder to start")

    # The whole output takes the pointer now: a move reaches the page.
    def seen_at(x, y):
        d.move(x, y)
        got = pet(app)["pointer"]
        return got["x"] is not None and (round(got["x"]), round(got["y"])) == (x, y)
    wait_for(lambda: seen_at(x, y) or seen_at(x + 1, y), timeout=10, what="the pointer seen by the page")

    # On the pointer where it is now: the pet will not leap after it again by itself.
    def holding():
        return app.eval("pet", """const b = nappity.brain, a = b.aim(), an = b.anchor;
          return b.pet.state === "grab" && !document.getElementById("card").hidden && !!an &&
                 Math.hypot(a.x - an.x, a.y - an.y) < 4;""")
    wait_for(holding, timeout=30, what="the pet to hang on the pointer and the card to show")


def pull(d, app):
    """The hand moves left (away from the card, which stands on the right) a few px at a time;
    answers how far the cursor the page sees went."""
    start = shown(app)
    for _ in range(STEPS):
        was = shown(app)
        move_by(d, -STEP, 0)
        wait_for(lambda: shown(app) != was, timeout=5, what="the hand's step to reach the program")

        def seen():
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - shown(app)[0]) <= 1
        wait_for(seen, timeout=5, what="the page to follow the hand's step")
    return start[0] - shown(app)[0]


def probe_offset(d):
    """Where the probe's own coordinates start on the desktop (below its title bar on mutter)."""
    check(d.click_reaches_probe(200, 200), "a click at 200,200 reached the native window")
    x, y = (int(v) for v in d.probe.clicks()[-1].split()[1:3])
    return 200 - x, 200 - y


def test_strict_mode_locks_the_pointer_and_frees_it_where_it_was_held(desktop):
    d = desktop
    app = program(d, f"{d.name}-strict-lock", STRICT_FILE)
    try:
        hold_and_free(d, app, LOCKS[d.name])
    finally:
        app.stop()


def hold_and_free(d, app, locks):
    """The pet holds the pointer in strict mode, the hand pulls, the reminder ends; `locks`:
    whether the desktop grants the overlay a locked pointer."""
    hold_the_pet_on(d, app, 600, 330)
    start = shown(app)
    moved = pull(d, app)
    hand = STEPS * STEP
    if locks:
        # The first step may come before the compositor has locked the pointer.
        check(moved <= STEP + (STEPS - 1) * STEP * 0.45 + 2, f"the held cursor went {moved} px for the hand's {hand}")
        check(moved > 0, f"the held cursor still moved on a little: {moved} px")
    else:
        equal(moved, hand, "the pointer as the hand moved it, where the compositor does not lock it")
    equal(shown(app)[1], start[1], "the pointer's height")
    clicks = len(d.probe.clicks())
    d.click()
    held = shown(app)
    app.eval("pet", "nappity.brain.release('key'); return true")
    wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
    if locks:
        # mutter shows the freed pointer where it was held, and once the pet has walked
        # away from under it a click there reaches the window below, without a move.
        d.click()
        wait_for(lambda: len(d.probe.clicks()) > clicks, timeout=5, what="the click after the reminder")
        x, y = (int(v) for v in d.probe.clicks()[-1].split()[1:3])
        offset = probe_offset(d)
        got = (x + offset[0], y + offset[1])
        check(abs(got[0] - held[0]) <= 1 and abs(got[1] - held[1]) <= 1, f"the pointer freed at {got}, held at {held}")
    else:
        check(d.click_reaches_probe(200, 200), "a click reached the native window after the reminder")
    # The click while the pet held on came first and went nowhere.
    equal(len(d.probe.clicks()), clicks + (2 if locks else 1), "clicks reaching the native window")


def web_processes(app):
    found = []
    for d in os.listdir("/proc"):
        try:
            with open(f"/proc/{d}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{d}/comm") as f:
                name = f.read().strip()
        except (OSError, ValueError):
            continue
        if parent == app.proc.pid and name.startswith("WebKitWebProc"):
            found.append(int(d))
    return found


@pytest.mark.parametrize("end", ["page dies", "quit"])
def test_a_page_that_dies_or_a_quit_while_the_pointer_is_locked_leaves_it_free(desktop, end):
    d = desktop
    if not LOCKS[d.name]:
        pytest.skip(f"{d.name} does not lock the pointer to the overlay")
    app = program(d, f"{d.name}-strict-{end.split()[-1]}", STRICT_FILE)
    try:
        hold_the_pet_on(d, app, 600, 330)
        moved = pull(d, app)
        check(moved < STEPS * STEP * 0.75, f"the pointer held: {moved} px for the hand's {STEPS * STEP}")
        if end == "quit":
            try:
                app.invoke("pet", "quit_app")
            except GLib.Error:
                pass  # the program may be gone before it answers
            equal(app.proc.wait(10), 0, "the program's exit code")
        else:
            (page,) = web_processes(app)
            os.kill(page, signal.SIGKILL)
        # The real pointer moves again and the window below takes the click, page or no page.
        wait_for(lambda: d.click_reaches_probe(200, 200), timeout=10, what="a click on the native window after the page died")
    finally:
        app.stop()


def test_a_still_pointer_the_pet_walks_away_from_clicks_the_window_below(desktop):
    d = desktop
    app = program(d, f"{d.name}-walk-away")
    try:
        at = [None]

        def over_the_pet():
            v = pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            d.move(x, y)
            d.move(x + 1, y)
            at[0] = (x + 1, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - (x + 1)) <= 1 and abs(got["y"] - y) <= 1
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet")
        v = pet(app)
        # The pet is elsewhere at once, as after a walk, and the pointer stays where it was.
        app.eval("pet", f"nappity.brain.pet.x = {v['x'] + 300 if v['x'] < v['w'] / 2 else v['x'] - 300}; return true")
        clicks = len(d.probe.clicks())
        side = [1]

        def click_nearby():
            # A hand's small moves within the pet's old box, and a click after each.
            side[0] = -side[0]
            at[0] = (at[0][0] + side[0], at[0][1])
            try:
                # The press waits for the window below to see the pointer where it moved.
                d.move_seen_by_probe(*at[0], timeout=1, move=lambda _x, _y: move_by(d, side[0], 0))
                d.click()
                wait_for(lambda: len(d.probe.clicks()) > clicks, timeout=1, what="the click on the window below")
            except AssertionError:
                return False
            return True
        wait_for(click_nearby, timeout=8, what="a click where the pet was to reach the window below")
    finally:
        app.stop()
