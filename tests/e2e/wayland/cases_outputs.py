"""The program on headless sway with two outputs side by side (this module's
own `sway`): full-screen native windows are seen through the compositor's
list of windows, never the program's own."""

import os
import subprocess
import sys
import time

import pytest

from desktops import HEIGHT, WIDTH, Probe, Sway, here, program, status
from harness import equal, wait_for

# Nothing marks a state our status leaves out: the compositor has said it by then.
OWN_WINDOW_WINDOW = 0.5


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

        # The settings window, full screen and in front, is ours.
        app.ensure_settings()
        ours = f"[pid={app.proc.pid}]"
        wait_for(lambda: d.view(app.proc.pid), what="the settings window in the compositor's tree")
        d.msg(ours, "focus")
        d.msg(ours, "fullscreen", "enable")
        wait_for(lambda: (d.view(app.proc.pid) or {}).get("fullscreen_mode") == 1 and
                 d.view(app.proc.pid).get("focused"), what="the settings window full screen and focused")
        time.sleep(OWN_WINDOW_WINDOW)
        equal(status(app)["fullscreen"], False, "full screen with our own window in front")
        d.msg(ours, "fullscreen", "disable")
        # The same state on another window is seen again.
        d.msg(probe, "focus")
        d.msg(probe, "fullscreen", "enable")
        wait_for(lambda: status(app)["fullscreen"] is True, timeout=10, what="the full-screen window seen again")
        d.msg(probe, "fullscreen", "disable")
        wait_for(lambda: status(app)["fullscreen"] is False, timeout=10, what="full screen gone again")
    finally:
        app.stop()

