"""A break that comes due while the user types, on headless sway: keys typed
through the virtual-keyboard protocol (wtype) into the native window, from the
start through the due time; the program reads the idle time over the
desktop's idle protocol. The pet sits up ready and reaches only once the
typing pauses for 2 s, or 30 s (at the page's speed) after the due time."""

import json
import os
import subprocess
import time

import pytest

from desktops import WORK, Sway, pet
from harness import App, check, equal, settings_bytes, ui_text, wait_for

# A one-minute interval comes due 30 s after start; the 30 s wait is 15 s.
SPEED = 2
MAX_WAIT = 30 / SPEED
PAUSE = 2.0
WAITING = ui_text("status.waiting")

# When the pet first sat up ready and first reached, in the page's wall clock (ms).
WATCH = """if (!window.__pause) {
    window.__pause = { ready: null, reach: null };
    setInterval(() => {
      const b = nappity.brain, w = window.__pause;
      if (b.ready && w.ready === null) w.ready = Date.now();
      if (b.reaching && w.reach === null) w.reach = Date.now();
    }, 20);
  }
  return window.__pause;"""


@pytest.fixture(scope="module")
def sway():
    d = Sway()
    yield d
    d.stop()


class Typist:
    """A hand typing into the focused native window, a key every 0.12 s, until told to stop;
    each word a virtual keyboard of its own (never stopped mid-key)."""

    def __init__(self, d, name):
        self.d = d
        self.stop_file = os.path.join(WORK, f"{name}.typing.stop")
        self.hand = None

    def start(self):
        self.since = len(self.d.probe.lines())
        self.hand = subprocess.Popen(["sh", "-c", f"while [ ! -e '{self.stop_file}' ]; do wtype -d 120 'tap '; done"],
                                     env=self.d.env)

    def stop(self):
        """Stops typing; answers the wall-clock time after the last key."""
        open(self.stop_file, "w").close()
        self.hand.wait(10)
        return time.time()

    def keys(self):
        return sum(1 for line in self.d.probe.lines()[self.since:] if line.startswith("key "))

    def close(self):
        if self.hand and self.hand.poll() is None:
            self.stop()


def typing_app(d, name):
    app = App(name, settings_bytes(intervalMin=1, dismiss="key"),
              env={"WAYLAND_DISPLAY": d.env["WAYLAND_DISPLAY"], "GDK_BACKEND": "wayland",
                   "XDG_CURRENT_DESKTOP": d.desktop, "NAPPITY_E2E_OVERLAY_QUERY": f"speed={SPEED}"})
    app.env.pop("DISPLAY", None)
    app.start()
    wait_for(lambda: app.windows()["pet"][0], what="the overlay shown")
    wait_for(lambda: app.eval("pet", f"""return location.search === {json.dumps(f"?speed={SPEED}")} &&
               nappity.brain.pet.x > 0 && document.title.startsWith("Nappity · ")"""), what="the overlay page at its speed")
    app.eval("pet", WATCH)
    return app


def watched(app):
    return app.eval("pet", WATCH)


def idle_secs(app):
    return app.invoke("pet", "system_status")["ok"]["idleSecs"]


def ready_while_typing(d, app, typist):
    w = wait_for(lambda: (lambda v: v if v["ready"] else None)(watched(app)), timeout=60, what="the pet ready")
    check(w["reach"] is None, f"no reach at the due time while the user types: {w}")
    wait_for(lambda: app.eval("pet", "return document.title") == "Nappity · " + WAITING, timeout=5,
             what="the title saying the break waits for a pause")
    idle = idle_secs(app)
    check(idle is not None and idle < PAUSE, f"the desktop sees the typing (idle {idle} s)")
    print(f"  keys seen by the native window: {typist.keys()}")
    check(typist.keys() > 20, f"the keys reach the native window ({typist.keys()})")
    return w["ready"] / 1000


def hand_on_keyboard(d):
    """A click into the native window gives it the keyboard, as a user's would."""
    check(d.click_reaches_probe(200, 200), "a click reached the native window")
    wait_for(d.focused_probe, timeout=5, what="the native window focused")


def test_typing_holds_the_reach_back_until_the_hand_pauses_on_sway(sway):
    d = sway
    app = typing_app(d, "sway-pause-after-typing")
    typist = Typist(d, "pause")
    try:
        equal(app.invoke("pet", "system_status")["ok"]["idleRoute"], d.idle_route, "idle route")
        hand_on_keyboard(d)
        d.move(700, 360)
        typist.start()
        ready = ready_while_typing(d, app, typist)
        equal(pet(app)["state"], "ready", "the pet sits up")
        while time.time() < ready + MAX_WAIT / 2:
            check(watched(app)["reach"] is None, "no reach while the user types")
            time.sleep(0.2)
        stopped = typist.stop()
        check(watched(app)["reach"] is None, "no reach while the user types")
        reach = wait_for(lambda: watched(app)["reach"], timeout=10, what="the reach after the pause") / 1000
        print(f"  sway: reach {reach - stopped:.2f} s after the last key, {reach - ready:.2f} s after the due time")
        check(reach - stopped <= PAUSE + 1.0, f"the reach within 3 s of the pause: {reach - stopped:.2f} s")
        check(reach - stopped >= PAUSE - 0.3, f"the reach waited for a 2 s pause: {reach - stopped:.2f} s")
        check(reach - ready < MAX_WAIT - 1, f"the pause, not the longest wait, let it reach: {reach - ready:.2f} s")
    finally:
        typist.close()
        app.stop()


def test_under_continuous_typing_the_pet_reaches_30_s_past_the_due_time_on_sway(sway):
    d = sway
    app = typing_app(d, "sway-typing-on")
    typist = Typist(d, "on")
    try:
        hand_on_keyboard(d)
        d.move(700, 360)
        typist.start()
        ready = ready_while_typing(d, app, typist)
        reach = wait_for(lambda: watched(app)["reach"], timeout=MAX_WAIT + 10, what="the reach while typing") / 1000
        check(typist.hand.poll() is None, "the hand typed throughout")
        idle = idle_secs(app)
        check(idle is not None and idle < PAUSE, f"still typing at the reach (idle {idle} s)")
        print(f"  sway: reach {reach - ready:.2f} s after the due time ({(reach - ready) * SPEED:.0f} s at speed {SPEED})")
        check(MAX_WAIT - 1.5 <= reach - ready <= MAX_WAIT + 1.5,
              f"the reach came at the longest wait, {MAX_WAIT} s after the due time: {reach - ready:.2f} s")
    finally:
        typist.close()
        app.stop()
