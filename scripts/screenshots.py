#!/usr/bin/python3
"""Drives the test build of the program through the end-to-end helpers and saves the
screenshots the AppStream metadata lists. Run by screenshots.sh inside its private session."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import cases  # noqa: E402
from cases import App, DEFAULT_FILE, wait_for, watcher, x  # noqa: E402

sys.modules.setdefault("cases", cases)
from cases_overlay import painted, pet, pixel, screenshot  # noqa: E402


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
        _, xid = app.windows()["settings"]
        # The pet sleeps near the bottom and the settings page has painted its form.
        wait_for(lambda: (lambda s: painted(s, 0, 640, 1280, 800, pixel(s, 1270, 10)) > 1500)(screenshot(app, "settings")),
                 timeout=20, what="the pet drawn near the bottom")
        save(app, "settings", out)
    finally:
        app.stop()

    # An ordinary start, then a reminder: the pet runs to the pointer and hooks it.
    app = App("reminder", DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"')).start()
    try:
        app.sni()
        wait_for(lambda: app.windows()["pet"][0], what="the overlay shown")
        x("xdotool", "mousemove", "--sync", "700", "420")
        wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": 700, "y": 420}, timeout=5,
                 what="the cursor loop to see the cursor")
        app.click_menu("立刻提醒一次")

        def holding():
            v = pet(app)
            a = v["anchor"]
            return v["card"] and v["state"] == "grab" and abs(a["x"] - 700) < 40 and abs(a["y"] - 420) < 40
        wait_for(holding, timeout=20, what="the pet to grab the cursor")
        card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")
        area = (card[2] - card[0] - 8) * (card[3] - card[1] - 8)
        wait_for(lambda: (lambda s: painted(s, card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4, pixel(s, 1270, 10))
                          > 0.9 * area)(screenshot(app, "reminder")), timeout=10, what="the card drawn")
        save(app, "reminder", out)
    finally:
        app.stop()
    watcher.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
