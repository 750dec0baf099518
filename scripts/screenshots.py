#!/usr/bin/python3
"""Drives the test build of the program through the end-to-end helpers and saves the
screenshots the AppStream metadata lists. Run by screenshots.sh inside its private session."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from desktop import painted, pixel, screenshot  # noqa: E402
from harness import App, DEFAULT_FILE, wait_for, watcher, x  # noqa: E402
from pages import cursor_seen, grabbing, pet, rendered  # noqa: E402


def save(app, name, out):
    shutil.copy(os.path.join(app.dir, f"{name}.png"), os.path.join(out, f"{name}.png"))
    print(f"saved {os.path.join(out, name)}.png")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    watcher.start()

    # A first start: the settings window opens over the desktop where the pet lives.
    app = App("settings").start()
    try:
        app.sni()
        app.wait_page("settings")
        wait_for(lambda: app.windows()["pet"][0], what="the overlay shown")
        rendered(app)
        # The window beside the pet rather than over it.
        _, xid = app.windows()["settings"]
        x("xdotool", "windowmove", "--sync", str(xid), "780", "40")
        if pet(app)["x"] > 700:
            app.eval("pet", "nappity.brain.pet.x = 360; return true")

        def pet_and_form_drawn():
            v = pet(app)
            box = [round(v["x"] - 50 * v["scale"]), round(v["y"] - 70 * v["scale"]),
                   round(v["x"] + 50 * v["scale"]), round(v["y"] + 10 * v["scale"])]
            shot = screenshot(app, "settings")
            back = pixel(shot, 20, 20)
            return box[2] < 770 and painted(shot, *box, back) > 400 and painted(shot, 800, 120, 1200, 700, (255, 255, 255)) > 5000
        wait_for(pet_and_form_drawn, timeout=30, what="the pet and the settings form drawn")
        save(app, "settings", out)
    finally:
        app.stop()

    # An ordinary start, then a reminder: the pet runs to the pointer and hooks it.
    app = App("reminder", DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"')).start()
    try:
        app.sni()
        wait_for(lambda: app.windows()["pet"][0], what="the overlay shown")
        cursor_seen(app, 700, 420)
        app.click_menu("立刻提醒一次")
        wait_for(lambda: grabbing(app, (700, 420)), timeout=20, what="the pet to grab the cursor")
        card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")
        area = (card[2] - card[0] - 8) * (card[3] - card[1] - 8)
        wait_for(lambda: (lambda s: painted(s, card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4, pixel(s, 20, 20))
                          > 0.9 * area)(screenshot(app, "reminder")), timeout=10, what="the card drawn")
        save(app, "reminder", out)
    finally:
        app.stop()
    watcher.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
