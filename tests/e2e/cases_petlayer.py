"""The pet drawn by the shell beneath the overlay page: with a compositing
manager (xcompmgr) the window stays see-through, the pet shows where the
brain puts it and leaves nothing behind, the card covers it during a
reminder; without one the window is shaped to the pet and the card, so the
desktop shows around them. Petting and picking up work in both."""

import ctypes
import os
import signal
import subprocess
import time
from contextlib import contextmanager

from desktop import painted, pixel, pointer_over, screenshot, work_area
from harness import DEFAULT_FILE, HOLD_SECONDS, check, equal, ui_text, wait_for, x
from pages import cursor_seen, grabbing, let_through, pet, shown

KEY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"')
DESKTOP = (58, 110, 165)


def compositing():
    """True while some compositing manager owns the screen's selection, as GDK asks it."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x11.XCloseDisplay(display)


def start_compositor():
    proc = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    wait_for(compositing, timeout=5, what="xcompmgr to own the screen")
    return proc


@contextmanager
def desktop(composited):
    """A desktop in one plain colour, with or without a compositing manager for the case's length.
    The session's own xcompmgr (its pid in compositor.pid) is replaced afterwards."""
    x("xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP)
    pid_file = os.path.join(os.environ["NAPPITY_E2E_WORK"], "compositor.pid")
    started = None
    had = compositing()
    if composited and not had:
        started = start_compositor()
    elif not composited and had:
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        wait_for(lambda: not compositing(), timeout=5, what="the compositing manager to leave")
    try:
        check(compositing() == composited, f"compositing manager running: {compositing()}, wanted {composited}")
        yield
    finally:
        x("xsetroot", "-solid", "black")
        if started:
            started.terminate()
            started.wait(5)
            wait_for(lambda: not compositing(), timeout=5, what="xcompmgr to leave")
        elif not composited and had:
            with open(pid_file, "w") as f:
                f.write(str(start_compositor().pid))


def sleeping_pet(app):
    """Puts the pet to sleep where it is and answers its spot on the screen, once drawn."""
    app.eval("pet", """const b = nappity.brain; b.pet.jump = null; b.setState("sleep", 3600);
      b.pet.pose = "sleep"; b.pet.bubble = null; return true""")
    area = work_area()
    p = pet(app)
    return area[0] + round(p["x"]), area[1] + round(p["y"]), p["scale"]


def corner(shot):
    """The desktop's colour, far from the pet and the card (xcompmgr paints its own background)."""
    return pixel(shot, shot[0] - 10, 10)


def shot_painted(app, name, box):
    shot = screenshot(app, name)
    return painted(shot, *box, corner(shot))


def pet_shown(app, name, px, py):
    def drawn():
        shot = screenshot(app, name)
        return shot if painted(shot, px - 70, py - 100, px + 70, py + 4, corner(shot)) > 800 else None
    return wait_for(drawn, timeout=10, what=f"the pet drawn at {px},{py}")


def pick_up_and_drop(app, xid, px, py, scale):
    """A press on the pet and a drag lifts it; a short click on it pats it."""
    grip = (px, round(py - 20 * scale))
    x("xdotool", "mousemove", "--sync", *map(str, grip))
    wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the pet")
    x("xdotool", "mousedown", "1")
    for step in range(1, 7):
        x("xdotool", "mousemove", "--sync", str(grip[0] + 12 * step), str(grip[1] - 10 * step))
        time.sleep(0.05)
    wait_for(lambda: pet(app)["state"] == "held", timeout=5, what="the pet picked up")
    x("xdotool", "mouseup", "1")
    wait_for(lambda: pet(app)["state"] != "held", timeout=5, what="the pet dropped")


def test_pet_layer_with_a_compositor_shows_the_pet_without_a_trail_and_lets_clicks_through(launch):
    with desktop(True):
        app = shown(launch("petlayer-composited", DEFAULT_FILE).start())
        try:
            _, xid = app.windows()["pet"]
            px, py, scale = sleeping_pet(app)
            shot = pet_shown(app, "composited-pet", px, py)
            area = work_area()
            # Everything else in the see-through window is the desktop.
            equal(painted(shot, 0, 0, area[2], py - 160, corner(shot)), 0, "painted pixels above the pet")
            equal(painted(shot, 0, py - 160, px - 160, area[3], corner(shot)), 0, "painted pixels left of the pet")

            x("xdotool", "mousemove", "--sync", "200", "200")
            let_through(app, xid, "the pointer to go through, away from the pet")

            # Walking away, the pet leaves its old spot empty.
            app.eval("pet", """const b = nappity.brain; b.pet.x = 200; b.setState("idle", 3600);
              b.pet.pose = "stand"; return true""")
            wait_for(lambda: shot_painted(app, "composited-moved", (px - 70, py - 100, px + 70, py + 4)) == 0,
                     timeout=10, what="an empty desktop where the pet slept")
            px2, py2, scale = sleeping_pet(app)
            pet_shown(app, "composited-pet-again", px2, py2)
            pick_up_and_drop(app, xid, px2, py2, scale)
        finally:
            app.stop()


def test_pet_layer_with_a_compositor_draws_the_card_over_the_hanging_pet_and_clears_it(launch):
    with desktop(True):
        app = shown(launch("petlayer-reminder", KEY_FILE).start())
        try:
            _, xid = app.windows()["pet"]
            cursor_seen(app, 420, 330, what="the cursor seen through cursor-moved")
            app.click_menu(ui_text("action.remind_now"))
            wait_for(lambda: grabbing(app), timeout=20, what="the pet on the cursor and the card shown")
            wait_for(lambda: shot_painted(app, "hanging", (340, 250, 560, 420)) > 800, timeout=10,
                     what="the pet drawn around the cursor")
            card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
              return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")
            inner = (card[2] - card[0] - 8) * (card[3] - card[1] - 8)
            wait_for(lambda: shot_painted(app, "card", (card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4)) >
                     0.9 * inner, timeout=10, what=f"the card drawn at {card}")
            # The card is the page's, above the layer: its middle is the card's own colour, not the pet's.
            shot = screenshot(app, "card-middle")
            middle = pixel(shot, (card[0] + card[2]) // 2, card[1] + 6)
            check(min(middle) > 200, f"the card's light face at its top middle, got {middle}")

            hold = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
              return { x: r.left + r.width / 2, y: r.top + r.height / 2 };""")
            x("xdotool", "mousemove", "--sync", str(round(hold["x"])), str(round(hold["y"])))
            wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the card")
            x("xdotool", "mousedown", "1")
            time.sleep(HOLD_SECONDS + 0.3)
            x("xdotool", "mouseup", "1")
            wait_for(lambda: not pet(app)["card"], timeout=10, what="the card to hide")
            wait_for(lambda: shot_painted(app, "card-gone", (card[0] - 2, card[1] - 2, card[2] + 2, card[3] + 2)) == 0,
                     timeout=10, what=f"an empty desktop where the card stood at {card}")
        finally:
            app.stop()


def test_pet_layer_without_a_compositor_shapes_the_window_so_the_desktop_shows_around_the_pet(launch):
    with desktop(False):
        app = shown(launch("petlayer-shaped", DEFAULT_FILE).start())
        try:
            _, xid = app.windows()["pet"]
            px, py, scale = sleeping_pet(app)
            shot = pet_shown(app, "shaped-pet", px, py)
            area = work_area()
            # Not a black window over the screen: the desktop's own colour around the pet.
            equal(pixel(shot, area[0] + 20, area[1] + 20), DESKTOP, "the desktop at the overlay's corner")
            equal(painted(shot, 0, 0, area[2], py - 160, DESKTOP), 0, "painted pixels above the pet")
            equal(painted(shot, 0, py - 160, px - 160, area[3], DESKTOP), 0, "painted pixels left of the pet")
            pick_up_and_drop(app, xid, px, py, scale)

            # A reminder: the card's rectangle joins the shape, and leaves it with the card.
            x("xdotool", "mousemove", "--sync", "420", "330")
            app.click_menu(ui_text("action.remind_now"))
            wait_for(lambda: pet(app)["card"], timeout=20, what="the card shown")
            card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
              return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")
            inner = (card[2] - card[0] - 8) * (card[3] - card[1] - 8)
            wait_for(lambda: shot_painted(app, "shaped-card", (card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4)) >
                     0.9 * inner, timeout=10, what=f"the card drawn at {card}")
        finally:
            app.stop()


def test_a_dragged_kibble_leaves_no_trail(launch):
    """The page draws without compositing: anything moving over its see-through parts would stay."""
    with desktop(True):
        app = shown(launch("petlayer-kibble", DEFAULT_FILE).start())
        _, xid = app.windows()["pet"]
        cursor_seen(app, 700, 330, what="the cursor seen through cursor-moved")
        app.click_menu(ui_text("action.remind_now"))
        wait_for(lambda: grabbing(app), timeout=20, what="the pet on the cursor and the card shown")
        bag = app.eval("pet", """const r = document.getElementById("bag").getBoundingClientRect();
          return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        card_bottom = app.eval("pet", """return Math.round(document.getElementById("card").getBoundingClientRect().bottom)""")
        x("xdotool", "mousemove", "--sync", *map(str, bag))
        wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the bag")
        x("xdotool", "mousedown", "1")
        # Down from the bag, below the card's shadow, over empty desktop.
        path = [(bag[0], card_bottom + 50 + 12 * i) for i in range(20)]
        for px, py in path:
            x("xdotool", "mousemove", "--sync", str(px), str(py))
            time.sleep(0.05)
        end = path[-1]
        wait_for(lambda: shot_painted(app, "kibble-held", (end[0] - 12, end[1] - 10, end[0] + 12, end[1] + 10)) > 100,
                 timeout=10, what=f"the kibble drawn under the pointer at {end}")
        x("xdotool", "mouseup", "1")
        # Dropped off the pet, it fades; the pet comes to the pointer at the path's end.
        wait_for(lambda: shot_painted(app, "kibble-path", (bag[0] - 14, card_bottom + 40, bag[0] + 14, end[1] - 90)) == 0,
                 timeout=10, what="an empty desktop along the kibble's path")


def test_a_walking_pets_next_second_goes_to_the_layer_with_its_frame(launch):
    # The page sleeps for a second at a time: the pictures in between must
    # reach the shell and be taken, or the pet would move once a second.
    app = shown(launch("petlayer-ahead", DEFAULT_FILE).start())
    x("xdotool", "mousemove", "--sync", "100", "100")
    app.eval("pet", """const h = window.webkit.messageHandlers.nappity, post = h.postMessage.bind(h);
      window.__frames = [];
      h.postMessage = (m) => {
        const o = JSON.parse(m), answer = post(m);
        if (o.cmd === "pet_frame") Promise.resolve(answer).then((r) => __frames.push([(o.args.then || []).length, r]));
        return answer;
      };
      const b = nappity.brain;
      b.setState("walk");
      b.go(b.pet.x > b.W / 2 ? 60 : b.W - 60, 0, b.S.walk);
      return true""")

    def taken_ahead():
        frames = app.eval("pet", "return window.__frames")
        return [f for f in frames if f[0] >= 10 and '"ok"' in f[1]] or None
    wait_for(taken_ahead, timeout=10, what="a walking pet's frame with its next pictures, taken by the shell")
    frames = app.eval("pet", "return window.__frames")
    check(not any('"err"' in f[1] for f in frames), f"the shell refused none of the frames: {frames}")
