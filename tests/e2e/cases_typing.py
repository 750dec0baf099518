"""A break that comes due while the user types: real keys typed with xdotool
into a small window of the case's own, from the start through the due time.
The pet sits up ready and reaches only once the typing pauses for 2 s, or 30 s
(at the page's speed) after the due time. The page is only read here."""

import json
import os
import subprocess
import time

from desktop import mouse, screenshot
from harness import check, equal, settings_bytes, ui_text, wait_for, x
from pages import status_line, tooltip

# A one-minute interval comes due 30 s after start; the 30 s wait is 15 s.
SPEED = 2
MAX_WAIT = 30 / SPEED
PAUSE = 2.0
WAITING = ui_text("status.waiting")
NEXT_BREAK = ui_text("tray.status", time="")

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


class Typist:
    """A small X window (xev, which writes down every key it gets) with the keyboard focus, and
    a hand typing into it through XTEST, a key every 0.12 s, until told to stop."""

    def __init__(self, folder):
        self.folder = folder
        self.keys_file = os.path.join(folder, "keys.txt")
        self.stop_file = os.path.join(folder, "typing.stop")
        self.out = open(self.keys_file, "w")
        self.window = subprocess.Popen(["xev", "-name", "nappity-typing", "-geometry", "360x200+80+80",
                                        "-event", "keyboard"], stdout=self.out)
        wid = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^nappity-typing$"], capture_output=True,
                                              text=True).stdout.split()[:1], what="the typing window")[0]
        x("xdotool", "windowactivate", "--sync", wid)
        wait_for(lambda: x("xdotool", "getactivewindow").strip() == wid, what="the typing window focused")
        self.hand = None

    def start(self):
        # Short words, so that a stop asked for lands within a word; never killed mid-key, which
        # could leave a key held down.
        self.hand = subprocess.Popen(["sh", "-c", f"while [ ! -e '{self.stop_file}' ]; do "
                                     "xdotool type --delay 120 'tap '; done"])

    def stop(self):
        """Stops typing; answers the wall-clock time after the last key."""
        open(self.stop_file, "w").close()
        self.hand.wait(10)
        return time.time()

    def keys(self):
        self.out.flush()
        with open(self.keys_file) as f:
            return f.read().count("KeyPress event")

    def close(self):
        if self.hand and self.hand.poll() is None:
            self.stop()
        self.window.terminate()
        self.window.wait(10)
        self.out.close()


def typing_app(launch, name):
    app = launch(name, settings_bytes(intervalMin=1, dismiss="key"),
                 env={"NAPPITY_E2E_OVERLAY_QUERY": f"speed={SPEED}"}).start()
    app.sni()
    wait_for(lambda: app.eval("pet", f"""return location.search === {json.dumps(f"?speed={SPEED}")} &&
               document.title.startsWith("Nappity · ")"""), what="the overlay page at its speed")
    app.eval("pet", WATCH)
    return app


def watched(app):
    return app.eval("pet", WATCH)


def idle_secs(app):
    return app.invoke("pet", "system_status")["ok"]["idleSecs"]


def ready_while_typing(app, typist):
    """Waits for the due time with the hand typing; checks the pet is ready, not reaching,
    and that the tray and the title say so. Answers when it sat up (s)."""
    w = wait_for(lambda: (lambda v: v if v["ready"] else None)(watched(app)), timeout=60, what="the pet ready")
    check(w["reach"] is None, f"no reach at the due time while the user types: {w}")
    wait_for(lambda: tooltip(app) == "Nappity · " + WAITING and status_line(app) == NEXT_BREAK + WAITING, timeout=5,
             what=f"the tray saying the break waits for a pause, got {tooltip(app)!r} / {status_line(app)!r}")
    idle = idle_secs(app)
    check(idle is not None and idle < PAUSE, f"the desktop sees the typing (idle {idle} s)")
    check(typist.keys() > 20, f"the keys reach the typing window ({typist.keys()})")
    return w["ready"] / 1000


def test_typing_holds_the_reach_back_until_the_hand_pauses(launch):
    app = typing_app(launch, "pause-after-typing")
    mouse(700, 360)
    typist = Typist(app.dir)
    try:
        typist.start()
        ready = ready_while_typing(app, typist)
        pet = app.eval("pet", "const p = nappity.brain.pet; return { state: p.state, pose: p.pose, dir: p.dir, x: p.x }")
        equal((pet["state"], pet["pose"]), ("ready", "sit"), "the pet sits up")
        check((pet["dir"] > 0) == (700 > pet["x"]), f"the pet faces the pointer: {pet}")
        screenshot(app, "waiting-pet")
        # Typing on, well short of the longest wait: no reach.
        while time.time() < ready + MAX_WAIT / 2:
            check(watched(app)["reach"] is None, "no reach while the user types")
            time.sleep(0.2)
        stopped = typist.stop()
        check(watched(app)["reach"] is None, "no reach while the user types")
        reach = wait_for(lambda: watched(app)["reach"], timeout=10, what="the reach after the pause") / 1000
        print(f"  reach {reach - stopped:.2f} s after the last key, {reach - ready:.2f} s after the due time")
        check(reach - stopped <= PAUSE + 1.0, f"the reach within 3 s of the pause: {reach - stopped:.2f} s")
        # Not before the hand has been still for the pause (the last key came a moment before `stopped`).
        check(reach - stopped >= PAUSE - 0.3, f"the reach waited for a 2 s pause: {reach - stopped:.2f} s")
        check(reach - ready < MAX_WAIT - 1, f"the pause, not the longest wait, let it reach: {reach - ready:.2f} s")
    finally:
        typist.close()


def test_under_continuous_typing_the_pet_reaches_30_s_past_the_due_time(launch):
    app = typing_app(launch, "typing-on")
    mouse(700, 360)
    typist = Typist(app.dir)
    try:
        typist.start()
        ready = ready_while_typing(app, typist)
        reach = wait_for(lambda: watched(app)["reach"], timeout=MAX_WAIT + 10, what="the reach while typing") / 1000
        # Still typing when it came.
        check(typist.hand.poll() is None, "the hand typed throughout")
        idle = idle_secs(app)
        check(idle is not None and idle < PAUSE, f"still typing at the reach (idle {idle} s)")
        print(f"  reach {reach - ready:.2f} s after the due time ({(reach - ready) * SPEED:.0f} s at speed {SPEED})")
        check(MAX_WAIT - 1.5 <= reach - ready <= MAX_WAIT + 1.5,
              f"the reach came at the longest wait, {MAX_WAIT} s after the due time: {reach - ready:.2f} s")
        wait_for(lambda: tooltip(app) == "Nappity · " + ui_text("status.break"), timeout=5, what="the tray's break text")
    finally:
        typist.close()
