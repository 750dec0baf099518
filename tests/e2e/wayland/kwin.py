"""Headless KWin (KDE Plasma's compositor) for the cases: layer-shell, idle
through ext-idle-notify-v1, input from org_kde_kwin_fake_input, screenshots
from its ScreenShot2 D-Bus interface."""

import os
import shutil
import subprocess
import sys

from gi.repository import Gio, GLib

import harness
from desktops import HEIGHT, RUN, WIDTH, WORK, Compositor, here
from harness import check, equal, wait_for

# evdev codes of the keys the cases type.
KEYS = {"q": 16, "x": 45, "space": 57, " ": 57}


class KWin(Compositor):
    name = "kwin"
    desktop = "KDE"
    layered = True
    idle_route = "ext-idle-notify-v1"

    def __init__(self, fullscreen=False):
        # The packaged binary carries file capabilities a container refuses to
        # grant; a copy (without them) runs the same.
        binary = os.path.join(WORK, "kwin_wayland")
        if not os.path.exists(binary):
            shutil.copy("/usr/bin/kwin_wayland", binary)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # Fake input and screenshots are offered to every client, not only to
        # those a desktop file names.
        env.update(XDG_RUNTIME_DIR=RUN, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        self._start([binary, "--virtual", "--no-lockscreen", "--no-global-shortcuts", "--socket", "wayland-kwin",
                     "--width", str(WIDTH), "--height", str(HEIGHT)], env, "wayland-kwin")
        for k in ("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"):
            self.env.pop(k)
        wait_for(lambda: harness.has_owner("org.kde.KWin"), what="KWin on the bus")
        self.input = subprocess.Popen([sys.executable, os.path.join(here, "fakeinput.py")], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        equal(self.input.stdout.readline().strip(), "ready", "the fake input device")
        self.start_probe()
        wait_for(lambda: "focus in" in self.probe.lines(), what="the probe window focused")

    def do(self, *words):
        self.input.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.input.stdin.flush()
        equal(self.input.stdout.readline().strip(), "ok", f"fake input {words}")

    def move(self, x, y):
        self.do("move", x, y)

    def press(self):
        self.do("press")

    def release(self):
        self.do("release")

    def key(self, name, down):
        self.do("key", KEYS[name], "down" if down else "up")

    def type(self, text):
        for ch in text:
            self.key(ch, True)
            self.key(ch, False)

    def focused_probe(self):
        """The probe's own word: its last focus line is "focus in"."""
        focus = [line for line in self.probe.lines() if line.startswith("focus ")]
        return bool(focus) and focus[-1] == "focus in"

    def screenshot(self, name):
        """The whole workspace as KWin composes it: (width, height, rows of BGRA bytes); a PNG of
        it is left beside the logs as `name`.png."""
        r, w = os.pipe()
        try:
            fds = Gio.UnixFDList.new_from_array([w])  # owns w from here on
            reply, _ = harness.bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                GLib.Variant("(a{sv}h)", ({}, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000,
                fds, None)
            del fds
            info = reply.unpack()[0]
            # QImage::Format_ARGB32_Premultiplied, or Format_RGB32: 32-bit words, B G R A in memory.
            check(info.get("type") == "raw" and info.get("format") in (4, 5, 6), f"a raw 32-bit image: {info}")
            width, height, stride = info["width"], info["height"], info["stride"]
            data = bytearray()
            while len(data) < stride * height:
                chunk = os.read(r, stride * height - len(data))
                check(chunk, f"the image's {stride * height} bytes: {len(data)} came")
                data += chunk
        finally:
            os.close(r)
        rows = [bytes(data[y * stride:y * stride + width * 4]) for y in range(height)]
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-",
                        os.path.join(WORK, f"{name}.png")], input=b"".join(rows), check=True, timeout=30)
        return width, height, rows

    def stop(self):
        self.input.terminate()
        self.input.wait(10)
        super().stop()
