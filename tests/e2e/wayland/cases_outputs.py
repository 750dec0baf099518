"""The program on headless sway with two outputs side by side (this module's
own `sway`): full-screen native windows are seen through the compositor's
list of windows, never the program's own, and the overlay lives on either
output and follows the pointer across at break time, clicks still reaching
the native window below it there."""

import os
import subprocess
import sys
import time

import pytest

from desktops import HEIGHT, KEY_FILE, WIDTH, WORK, Probe, Sway, hand_on_hold_button, here, pet, program, status
from harness import HOLD_SECONDS, equal, wait_for

class TwoOutputs(Sway):
    """sway with a second output of the same size to the right of the first, and a probe
    window on each."""

    def __init__(self):
        super().__init__()
        self.msg("create_output")
        wait_for(lambda: len(self.msg("-t", "get_outputs")) == 2, what="a second output")
        self.msg("output", "HEADLESS-1", "position", "0", "0")
        self.msg("output", "HEADLESS-2", "resolution", f"{WIDTH}x{HEIGHT}", "position", str(WIDTH), "0")
        # The virtual pointer's absolute moves span the whole layout now.
        self.pointer.terminate()
        self.pointer.wait(10)
        self.pointer = subprocess.Popen([sys.executable, os.path.join(here, "vpointer.py"), str(2 * WIDTH),
                                         str(HEIGHT)], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        equal(self.pointer.stdout.readline().strip(), "ready", "the virtual pointer")
        self.probe1 = self.probe
        self.msg("focus", "output", "HEADLESS-2")
        self.probe2 = Probe(self, "sway-2")
        wait_for(lambda: self.output_of(self.probe2.proc.pid) == "HEADLESS-2", what="the second probe window")
        self.msg("focus", "output", "HEADLESS-1")

    def output_of(self, pid):
        for output in self.msg("-t", "get_tree")["nodes"]:
            if self._holds(output, pid):
                return output["name"]
        return None

    def _holds(self, node, pid):
        return node.get("pid") == pid or any(self._holds(n, pid) for n in node.get("nodes", []) +
                                             node.get("floating_nodes", []))

    def view(self, pid):
        def walk(node):
            if node.get("pid") == pid:
                return node
            for n in node.get("nodes", []) + node.get("floating_nodes", []):
                hit = walk(n)
                if hit:
                    return hit
            return None
        return walk(self.msg("-t", "get_tree"))

    def stop(self):
        self.probe2.proc.terminate()
        self.probe2.proc.wait(10)
        super().stop()


@pytest.fixture(scope="module")
def sway():
    d = TwoOutputs()
    yield d
    d.stop()


def test_a_full_screen_native_window_in_front_is_seen_and_our_own_never(sway):
    d = sway
    app = program(d, "sway-fullscreen")
    probe = f"[pid={d.probe1.proc.pid}]"
    try:
        equal(status(app)["fullscreen"], False, "full screen with a tiled window in front")
        d.msg(probe, "focus")
        d.msg(probe, "fullscreen", "enable")
        wait_for(lambda: status(app)["fullscreen"] is True, timeout=10, what="the full-screen window seen")
        d.msg(probe, "fullscreen", "disable")
        wait_for(lambda: status(app)["fullscreen"] is False, timeout=10, what="full screen gone")

        # The settings window, full screen and in front, is ours. Seen as a change, so that the
        # answer is known to follow what the compositor said: a full-screen window on the other
        # output is in front, then ours (full screen on this one) takes the focus.
        d.msg(probe, "focus")
        app.ensure_settings()
        ours = f"[pid={app.proc.pid}]"
        wait_for(lambda: d.output_of(app.proc.pid) == "HEADLESS-1", what="the settings window on the first output")
        d.msg(ours, "fullscreen", "enable")
        other = f"[pid={d.probe2.proc.pid}]"
        d.msg(other, "focus")
        d.msg(other, "fullscreen", "enable")
        wait_for(lambda: status(app)["fullscreen"] is True, timeout=10, what="the full-screen window on the second output seen")
        d.msg(ours, "focus")
        wait_for(lambda: (d.view(app.proc.pid) or {}).get("fullscreen_mode") == 1 and
                 d.view(app.proc.pid).get("focused"), what="the settings window full screen and focused")
        wait_for(lambda: status(app)["fullscreen"] is False, timeout=10,
                 what="full screen no longer reported once our own full-screen window is in front")
        d.msg(other, "fullscreen", "disable")
        d.msg(ours, "fullscreen", "disable")
        # The same state on another window is seen again.
        d.msg(probe, "focus")
        d.msg(probe, "fullscreen", "enable")
        wait_for(lambda: status(app)["fullscreen"] is True, timeout=10, what="the full-screen window seen again")
        d.msg(probe, "fullscreen", "disable")
        wait_for(lambda: status(app)["fullscreen"] is False, timeout=10, what="full screen gone again")
    finally:
        app.stop()


def click_reaches(d, probe, x, y):
    """A click at (x, y) on the layout lands on that probe window: false when the window has not
    the pointer there once it has handled the move (by its round trip); a click then made must
    reach it."""
    before = len(probe.clicks())
    d.move(x, y)
    if probe.sync() != (x % WIDTH, y):
        return False
    d.click()
    wait_for(lambda: len(probe.clicks()) > before, timeout=10,
             what=lambda: f"a click at {x},{y} on {probe.path}, which had the pointer; its last lines: {probe.lines()[-4:]}")
    return True


def test_at_break_time_the_overlay_follows_the_pointer_to_the_other_output_and_lives_there(sway):
    d = sway
    app = program(d, "sway-outputs", KEY_FILE)
    try:
        d.move(420, 330)
        app.eval("pet", "nappity.remindNow(); return true")
        wait_for(lambda: pet(app)["state"] in ("approach", "grab"), timeout=5, what="the reminder to start")

        # Only a surface of ours on the second output sees the pointer there; the page then takes
        # the overlay across, and reads the pointer in that output's own place.
        def seen_at(x, y):
            d.move(WIDTH + x, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and (round(got["x"]), round(got["y"])) == (x, y)
        wait_for(lambda: seen_at(500, 300) or seen_at(501, 300), timeout=15,
                 what=f"the page following the pointer onto the second output: {pet(app)['pointer']}")

        # A click there is held, and the pet hangs on the pointer where it stays.
        before = (len(d.probe1.clicks()), len(d.probe2.clicks()))
        d.move(WIDTH + 200, 200)
        d.click()

        def holding():
            v = pet(app)
            return v["state"] == "grab" and v["card"] and (v["pointer"]["x"], v["pointer"]["y"]) == (200, 200)
        wait_for(holding, timeout=20, what="the pet to hang on the pointer and the card to show")
        # The card is on the second output: the button is pressed there.
        hold = hand_on_hold_button(d, app, [200, 200], dx=WIDTH)
        d.press()
        time.sleep(HOLD_SECONDS + 0.3)
        d.release()
        wait_for(lambda: not pet(app)["card"], timeout=10,
                 what=lambda: f"the card to hide after the button held at {hold}: {pet(app)}")
        # The press on the hold button came after the click: that one has been delivered too.
        equal((len(d.probe1.clicks()), len(d.probe2.clicks())), before,
              "clicks reaching the native windows during the reminder")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")

        # The pet lives on the second output: clicks there reach the window below, the pet
        # takes the pointer over itself, and the first output is all the user's again.
        for x, y in ((200, 200), (1100, 400)):
            wait_for(lambda: click_reaches(d, d.probe2, WIDTH + x, y), timeout=10,
                     what=f"a click at {x},{y} of the second output reaching its window")
        wait_for(lambda: click_reaches(d, d.probe1, 640, 400), timeout=10, what="a click on the first output reaching its window")

        def over_the_pet():
            """The pointer moved onto the pet: true once the page has had the move and the pet is
            still under it (a walking one may have gone on). As a hand moves on, a move the page has
            not had within a second is followed by another (GTK now and then hands on no motion
            right after the pointer came in)."""
            v = pet(app)
            x, y = round(v["x"]) + 1, round(v["y"] - 20 * v["scale"])
            d.move(WIDTH + x - 1, y)
            d.move(WIDTH + x, y)
            try:
                at = wait_for(lambda: (lambda p: p if p["x"] is not None and abs(p["x"] - x) <= 1 and p["y"] == y
                                       else None)(pet(app)["pointer"]), timeout=1, what=f"the page's pointer at {x},{y}")
            except AssertionError:
                return False
            return app.eval("pet", f"return nappity.brain.hit({at['x']}, {at['y']})")
        wait_for(over_the_pet, timeout=20,
                 what=lambda: f"the page to see the pointer over the pet on the second output; the page: {pet(app)}; "
                              f"the second window has the pointer at {d.probe2.sync()}, its last lines: "
                              f"{d.probe2.lines()[-4:]}; the shell's cursor: {app.invoke('pet', 'window_cursor_position')}")
        # A click on the pet right after clicks on the window below stays with the pet: input
        # comes in order, so a click beside the pet then arrives alone.
        before = len(d.probe2.lines())
        d.click()
        wait_for(lambda: click_reaches(d, d.probe2, WIDTH + 200, 200), timeout=10, what="a click beside the pet reaching the window")
        equal(d.probe2.clicks()[-1:], ["click 200 200"], "the click beside the pet, where it was made")
        equal(len([line for line in d.probe2.lines()[before:] if line.startswith("click ")]), 1,
              "clicks reaching the second output's window from the pet's click and the one beside it")
    finally:
        app.stop()
