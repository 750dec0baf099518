"""The program on headless sway and mutter (conftest.py's `desktop`, one
compositor shared by the cases on it), a native window beneath the overlay:
clicks and keys reach it everywhere but the pet, idle time is read, the
reminder takes the pointer and lets it go. Run by run.sh as an unprivileged
user inside a private session bus."""

import json
import time

import pytest

import cases_strict
import harness
from cases_kwin import changed, changed_box, hit_box, rect
from desktops import (HEIGHT, KEY_FILE, WIDTH, NoticeServer, hand_on_hold_button, lines_before_click, page_presses, pet,
                      program, status, watch_page_presses)
from harness import DEFAULT_FILE, HOLD_SECONDS, check, equal, ui_text, wait_for


def key_reaches_probe_after(d, since, key):
    """A key typed now reaches the native window: its line comes after `since`."""
    d.type(key)
    return f"key {key}" in d.probe.lines()[since:]


def test_clicks_and_keys_reach_the_native_window_everywhere_but_the_pet(desktop):
    d = desktop
    seen = len(d.probe.lines())
    app = program(d, f"{d.name}-click-through")
    try:
        p = pet(app)
        check(p["w"] > 0.8 * WIDTH and p["h"] > 0.8 * HEIGHT, f"the overlay covers the output: {p}")
        # Over the pet the overlay takes the pointer: the page sees it, the window below not.
        # (An ordinary window, without layer-shell, is covered once the user clicks the window below.)
        def over_the_pet():
            v = pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            d.move(x, y)
            d.move(x + 1, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - (x + 1)) <= 1 and abs(got["y"] - y) <= 1
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet; the shell's pointer: " +
                 json.dumps(app.invoke("pet", "window_cursor_position")))
        # The overlay has the pointer, so the desktop has shown it: a focus it took when shown
        # left the native window before the pointer comes back to it (its input comes in order).
        since = len(d.probe.lines())
        d.move_seen_by_probe(200, 200)
        equal([line for line in d.probe.lines()[seen:since] if line.startswith("focus")], [],
              "focus changes of the native window while the program starts")
        # A click on the pet goes nowhere else: a click on the window below after it comes
        # after that one and after a focus the window lost to it.
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet again")
        since = len(d.probe.lines())
        d.click()
        equal([line for line in lines_before_click(d, since) if line.startswith(("click ", "focus"))], [],
              "clicks on the pet reaching the native window, and its focus changes after them")
        check(d.focused_probe(), "the native window keeps the focus after a click on the pet")
        for x, y in ((200, 200), (640, 120), (1100, 400), (60, HEIGHT - 20)):
            check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
        check(d.focused_probe(), "the native window has the focus")
        since = len(d.probe.lines())
        wait_for(lambda: key_reaches_probe_after(d, since, "q"), timeout=10,
                 what=lambda: f"a key typed reaching the native window; it saw {d.probe.lines()[since:][-5:]}")
    finally:
        app.stop()


def test_idle_time_is_read_from_the_desktop_and_resets_on_typing(desktop):
    d = desktop
    app = program(d, f"{d.name}-idle")
    try:
        equal(status(app)["idleRoute"], d.idle_route, f"idle route on {d.name}")
        wait_for(lambda: (status(app)["idleSecs"] or 0) >= 2.0, timeout=10, what="two idle seconds")
        d.type("x")
        wait_for(lambda: status(app)["idleSecs"] < 1.5, timeout=5, what="idle time back under 1.5 s after typing")
    finally:
        app.stop()


def test_the_reminder_takes_the_pointer_holds_clicks_and_lets_go_when_dismissed(desktop):
    d = desktop
    app = program(d, f"{d.name}-reminder", KEY_FILE)
    try:
        d.move(420, 330)
        app.eval("pet", "nappity.remindNow(); return true")
        wait_for(lambda: pet(app)["state"] in ("approach", "grab"), timeout=5, what="the reminder to start")

        # The whole output takes the pointer now: a move anywhere reaches the page.
        def seen_at(x, y):
            d.move(x, y)
            got = pet(app)["pointer"]
            return [x, y] if got["x"] is not None and (round(got["x"]), round(got["y"])) == (x, y) else None
        # Moves from here on go straight, as a hand's do: through the screen's corner (how mutter's
        # moves are made absolute) the pet would leap there and the card follow it.
        at = wait_for(lambda: seen_at(420, 330) or seen_at(421, 330), timeout=10, what="the pointer seen far from the pet")

        def holding():
            v = pet(app)
            return v["state"] == "grab" and v["card"]
        wait_for(holding, timeout=20, what="the pet to hang on the pointer and the card to show")
        before = len(d.probe.clicks())
        d.move_from(at, 200, 200)
        at = [200, 200]
        d.click()

        # As a hand does: the pointer arrives on the button where it is drawn, then presses.
        # mutter picks the surface under the pointer on its next frame, so the page must see it
        # there first.
        hold = hand_on_hold_button(d, app, at)
        watch_page_presses(app)
        d.press()
        time.sleep(HOLD_SECONDS + 0.3)
        d.release()
        wait_for(lambda: not pet(app)["card"], timeout=10,
                 what=lambda: f"the card to hide after the button held at {hold}: {pet(app)}; the page's "
                              f"presses: {page_presses(app)}; the probe's last lines: {d.probe.lines()[-6:]}")
        # The press on the hold button came after the click: that one has been delivered too.
        equal(len(d.probe.clicks()), before, "clicks reaching the native window during the reminder")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        wait_for(lambda: d.click_reaches_probe(200, 200), timeout=10, what="clicks reaching the native window again")
        check(d.focused_probe(), "the native window has the focus after the reminder")
    finally:
        app.stop()


def test_a_reminder_the_desktop_may_hide_goes_out_as_a_notice_too_whose_buttons_end_it_or_put_it_off(desktop):
    d = desktop
    server = NoticeServer()
    app = program(d, f"{d.name}-notice")
    try:
        def remind():
            d.move(420, 330)
            app.eval("pet", "nappity.remindNow(); return true")
            wait_for(lambda: pet(app)["card"], timeout=20, what=lambda: f"the card out: {pet(app)}")
        remind()
        if d.layered:
            # The overlay's layer lies above every window: the card is seen, no notice is needed.
            # The program sent anything it had to the server before answering this.
            status(app)
            harness.pump()
            equal(server.shown, {}, "notices on a desktop whose overlay stays above windows")
            return
        # An ordinary window: the user's windows may cover the card.
        nid, (summary, body, actions) = wait_for(lambda: next(iter(server.shown.items()), None), timeout=5,
                                                 what="the reminder's notice")
        # The card's own words (the program speaks the tests' Traditional Chinese).
        name = json.loads(DEFAULT_FILE)["name"]
        equal(summary, ui_text("card.waiting", name=f"\u2068{name}\u2069"), "the notice's title: the name set apart")
        check(body.startswith(ui_text("card.text").split("\n")[0]), f"the notice's text: {body!r}")
        equal(actions, ["rest", ui_text("notice.rest"), "later", ui_text("card.later")], "the notice's buttons")
        server.click(nid, "rest")
        wait_for(lambda: not pet(app)["card"], timeout=10, what="the card gone after the notice's rest button")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")

        remind()
        nid = wait_for(lambda: next(iter(server.shown), None), timeout=5, what="the second reminder's notice")
        server.click(nid, "later")
        wait_for(lambda: not pet(app)["card"], timeout=10, what="the card gone after the notice's later button")
        equal(app.eval("pet", "return nappity.timer.snoozes"), 1, "reminders put off")
        # A reminder that ends by itself takes its notice along.
        remind()
        nid = wait_for(lambda: next(iter(server.shown), None), timeout=5, what="the third reminder's notice")
        app.eval("pet", "nappity.brain.release('key'); return true")
        wait_for(lambda: nid in server.closed, timeout=10, what=f"the notice closed with the card: {server.closed}")
    finally:
        app.stop()
        server.stop()


def test_the_pet_and_the_card_are_drawn_where_the_page_has_them_and_leave_nothing_behind(desktop):
    d = desktop
    if not hasattr(d, "screenshot"):
        pytest.skip(f"no screenshot of {d.name} here")
    # The compositor draws the pointer into its screenshots: it stays where the pet will hang.
    d.move(420, 330)
    base = d.screenshot(f"{d.name}-drawn-before")
    app = program(d, f"{d.name}-drawn", KEY_FILE)
    try:
        cases_strict.hold_the_pet_on(d, app, 420, 330)
        shot = d.screenshot(f"{d.name}-drawn-reminder")
        box, card = hit_box(app), rect(app, "card")
        check(changed(base, shot, box) > 0.15, f"the pet drawn where the page has it: {box}")
        check(changed(base, shot, card) > 0.5, f"the card drawn where the page has it: {card}")
        # The pet's soft edge and the card's shadow (48 px) reach a little past their boxes.
        drawn = changed_box(base, shot)
        x0, y0 = min(box[0] - 16, card[0] - 48), min(box[1] - 16, card[1] - 48)
        x1 = max(box[0] + box[2] + 16, card[0] + card[2] + 48)
        y1 = max(box[1] + box[3] + 16, card[1] + card[3] + 48)
        check(drawn and x0 <= drawn[0] and y0 <= drawn[1] and drawn[2] <= x1 and drawn[3] <= y1,
              f"nothing drawn but the pet {box} and the card {card}: the drawing spans {drawn}")

        # Put off: the card goes and the pet walks home; once it rests, the screen differs
        # from the desktop only around it.
        app.eval("pet", "document.getElementById(\"later\").click(); return true")
        wait_for(lambda: not pet(app)["card"] and pet(app)["state"] != "grab", timeout=20,
                 what=lambda: f"the card gone and the pet let go: {pet(app)}")
        d.move(420, 330)

        def at_rest():
            before = hit_box(app)
            later = d.screenshot(f"{d.name}-drawn-after")
            return (before, later) if hit_box(app) == before else None
        box, later = wait_for(at_rest, timeout=30, what="the pet still for a screenshot")
        drawn = changed_box(base, later)
        check(drawn and box[0] - 16 <= drawn[0] and box[1] - 16 <= drawn[1] and
              drawn[2] <= box[0] + box[2] + 16 and drawn[3] <= box[1] + box[3] + 16,
              f"nothing left where the pet and the card were: the drawing spans {drawn}, the pet is at {box}")
    finally:
        app.stop()
