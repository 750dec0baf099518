"""The X desktop as a user sees and moves on it: screenshots and their pixels,
window geometry, the pointer, and a screen split into two monitors."""

import os
import shutil
import subprocess

from harness import equal, x


def screenshot(app, name):
    """The root window as (width, height, rgb bytes); the PNG stays beside the case's log and, when
    NAPPITY_E2E_SHOTS names a folder, is copied there."""
    png = os.path.join(app.dir, f"{name}.png")
    x("import", "-window", "root", png)
    keep = os.environ.get("NAPPITY_E2E_SHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(png, os.path.join(keep, f"{name}.png"))
    return read_image(png)


def read_image(png):
    """An image file as (width, height, rgb bytes)."""
    ppm = subprocess.run(["convert", png, "ppm:-"], check=True, capture_output=True).stdout
    # Binary PPM: "P6", width, height, maxval, each followed by one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    equal(fields[0], b"P6", "screenshot format")
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos + 1:]


def painted(shot, left, top, right, bottom, background):
    """Pixels inside the box that differ from the desktop's background colour."""
    width, height, rgb = shot
    n = 0
    for y in range(max(0, top), min(height, bottom)):
        row = y * width * 3
        for px in range(max(0, left), min(width, right)):
            i = row + px * 3
            if abs(rgb[i] - background[0]) + abs(rgb[i + 1] - background[1]) + abs(rgb[i + 2] - background[2]) > 24:
                n += 1
    return n


def pixel(shot, px, py):
    width, _, rgb = shot
    i = (py * width + px) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def work_area():
    out = x("xprop", "-root", "_NET_WORKAREA").split("=")[1]
    return [int(v) for v in out.split(",")[:4]]


def screen_size():
    out = x("xdpyinfo")
    w, h = out.split("dimensions:")[1].split()[0].split("x")
    return int(w), int(h)


def geometry(xid):
    info = x("xwininfo", "-id", str(xid))
    field = lambda name: int(info.split(name + ":")[1].split()[0])  # noqa: E731
    return ([field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")],
            "Map State: IsViewable" in info)


def pointer_over(xid):
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    window = int(dict(line.split("=") for line in out.split()).get("WINDOW", "0"))
    if window in (0, xid):
        return window == xid
    # Under a reparenting window manager the pointer is over the frame holding ours.
    return hex(xid) in x("xwininfo", "-children", "-id", str(window))


def mouse(px, py):
    x("xdotool", "mousemove", "--sync", str(round(px)), str(round(py)))


def cursor():
    out = x("xdotool", "getmouselocation", "--shell")
    fields = dict(line.split("=") for line in out.split())
    return int(fields["X"]), int(fields["Y"])


class TwoMonitors:
    """The screen split into two RandR monitors side by side, 640 x 800 each, as users split a wide
    screen: the left one keeps the output, the right one has none."""

    def __enter__(self):
        x("xrandr", "--setmonitor", "e2e-left", "640/169x800/212+0+0", "screen")
        x("xrandr", "--setmonitor", "e2e-right", "640/169x800/212+640+0", "none")
        return self

    def __exit__(self, *exc):
        for name in ("e2e-left", "e2e-right"):
            subprocess.run(["xrandr", "--delmonitor", name], capture_output=True)
