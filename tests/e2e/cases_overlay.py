"""The overlay page in the real program: the window over the work area, the
pet on screen, clicks through to the desktop, a reminder from the tray and a
hold on the card that sends the pet home."""

import os
import shutil
import subprocess
import time

from cases import DEFAULT_FILE, case, check, equal, fresh, wait_for, x

KEY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"').replace(
    b'"intervalMin": 30', b'"intervalMin": 45')


def screenshot(app, name):
    """The root window as (width, height, rgb bytes); the PNG stays beside the case's log and, when
    NAPPITY_E2E_SHOTS names a folder, is copied there."""
    png = os.path.join(app.dir, f"{name}.png")
    x("import", "-window", "root", png)
    keep = os.environ.get("NAPPITY_E2E_SHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(png, os.path.join(keep, f"{name}.png"))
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


def pet(app):
    return app.eval("pet", """const b = nappity.brain, p = b.pet;
      return { x: p.x, y: p.y, scale: p.scale, state: p.state, mode: b.mode, anchor: b.anchor,
               card: !document.getElementById("card").hidden, title: document.title };""")


def grabbing(app, near=None):
    """The pet's view while it hangs on the cursor with the card shown (within 40 px of `near`), else None."""
    v = pet(app)
    if not (v["card"] and v["state"] == "grab"):
        return None
    if near and v["anchor"] and (abs(v["anchor"]["x"] - near[0]) > 40 or abs(v["anchor"]["y"] - near[1]) > 40):
        return None
    return v


def cursor_seen(app, px, py, what="the cursor loop to see the cursor"):
    """Moves the cursor and waits until the overlay page knows where it is."""
    x("xdotool", "mousemove", "--sync", str(px), str(py))
    wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": px, "y": py}, timeout=5, what=what)


def overlay_app(name, settings=DEFAULT_FILE):
    app = fresh(name, settings).start()
    app.sni()
    wait_for(lambda: app.windows()["pet"][0], what="the overlay page to show its window")
    return app


@case
def overlay_covers_the_work_area_and_the_pet_sleeps_near_the_bottom():
    app = overlay_app("overlay-shown")
    try:
        _, xid = app.windows()["pet"]
        area = work_area()
        wait_for(lambda: geometry(xid) == (area, True), timeout=5,
                 what=f"the overlay mapped over the work area {area}, got {geometry(xid)}")
        p = wait_for(lambda: (lambda v: v if v["title"].startswith("Nappity · ") else None)(pet(app)),
                     what="the first status tick")
        equal((round(p["x"]), p["y"], p["state"]), (round(0.78 * area[2]), area[3] - 2, "sleep"), "pet asleep on the floor")
        check(p["title"] in ("Nappity · 30:00", "Nappity · 29:59", "Nappity · 29:58"), f"countdown: {p['title']}")
        equal(app.sni_prop("ToolTip")[2], p["title"], "the tray shows the same countdown")

        px, py = area[0] + round(p["x"]), area[1] + round(p["y"])

        def drawn():
            # The first frames come after the fade-in, later on a loaded machine.
            shot = screenshot(app, "pet-asleep")
            background = pixel(shot, 20, 20)
            near = painted(shot, px - 70, py - 100, px + 70, py + 4, background)
            return (shot, background) if near > 800 else None
        shot, background = wait_for(drawn, timeout=10, what=f"the pet drawn at {px},{py}")
        # The rest of the transparent window shows the desktop unchanged.
        equal(painted(shot, 0, 0, area[2], py - 160, background), 0, "painted pixels above the pet")
        equal(painted(shot, 0, py - 160, px - 160, area[3], background), 0, "painted pixels left of the pet")
    finally:
        app.stop()


@case
def clicks_pass_through_away_from_the_pet_and_the_pet_takes_them():
    app = overlay_app("overlay-click-through")
    try:
        _, xid = app.windows()["pet"]
        x("xdotool", "mousemove", "--sync", "200", "200")
        wait_for(lambda: not pointer_over(xid), timeout=10, what="the pointer to go to what lies below, away from the pet")

        def over_the_pet():
            # The pet may wake and wander meanwhile; the hand follows it.
            p = pet(app)
            subprocess.run(["xdotool", "mousemove", "--sync", str(round(p["x"])), str(round(p["y"] - 20 * p["scale"]))],
                           capture_output=True)
            return pointer_over(xid)
        wait_for(over_the_pet, timeout=10, what="the overlay to take the pointer over the pet")
        x("xdotool", "mousemove", "--sync", "200", "200")
        wait_for(lambda: not pointer_over(xid), timeout=10, what="the overlay to let the pointer through again")
    finally:
        app.stop()


@case
def remind_now_from_the_tray_then_a_held_button_sends_the_pet_home():
    app = overlay_app("overlay-remind", KEY_FILE)
    try:
        _, xid = app.windows()["pet"]
        cursor_seen(app, 420, 330)
        app.click_menu("立刻提醒一次")
        wait_for(lambda: grabbing(app, (420, 330)), timeout=20, what="the pet to grab the cursor and the card to show")
        wait_for(lambda: app.sni_prop("ToolTip")[2] == "Nappity · 休息時間", timeout=10, what="the tray's break text")
        # A loaded machine may show the frame a little later than the page drew it.
        def drawn_around_the_cursor():
            shot = screenshot(app, "reminder")
            return painted(shot, 400, 250, 560, 420, pixel(shot, 1200, 20)) > 800
        wait_for(drawn_around_the_cursor, timeout=10, what="something drawn around the cursor")

        card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];""")

        def card_drawn():
            shot = screenshot(app, "card")
            return painted(shot, card[0] + 4, card[1] + 4, card[2] - 4, card[3] - 4, pixel(shot, 1200, 20)) > 0.9 * (
                (card[2] - card[0] - 8) * (card[3] - card[1] - 8))
        wait_for(card_drawn, timeout=10, what=f"the card drawn at {card}")

        hold = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2, shown: r.width > 0 };""")
        check(hold["shown"], "the hold button is on the card")
        x("xdotool", "mousemove", "--sync", str(round(hold["x"])), str(round(hold["y"])))
        wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the card")
        x("xdotool", "mousedown", "1")
        time.sleep(2.3)
        x("xdotool", "mouseup", "1")
        p = wait_for(lambda: (lambda v: v if not v["card"] else None)(pet(app)), timeout=10, what="the card to hide")
        check(p["state"] in ("pat", "leave", "tosleep") or p["mode"] == "free", f"the pet was patted: {p}")
        rests = app.eval("pet", "return JSON.parse(localStorage.getItem('nappity.rests'))")
        equal(rests["count"], 1, "rests today")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        # The card left nothing behind where it stood.
        def card_gone():
            shot = screenshot(app, "card-gone")
            return painted(shot, card[0] - 2, card[1] - 2, card[2] + 2, card[3] + 2, pixel(shot, 1200, 20)) == 0
        wait_for(card_gone, timeout=5, what=f"an empty desktop where the card stood at {card}")
        # Home again, the timer starts a full interval (the screenshots above
        # may take some seconds on a loaded machine).
        full = ["Nappity · 45:00"] + [f"Nappity · 44:{s:02d}" for s in range(45, 60)]
        wait_for(lambda: pet(app)["title"] in full, timeout=10, what="a full interval")
    finally:
        app.stop()



@case
def the_pet_leaves_no_trail_on_the_desktop():
    app = overlay_app("overlay-trail")
    try:
        p = pet(app)
        home = (round(p["x"]), round(p["y"]))
        x("xdotool", "mousemove", "--sync", "300", "300")
        wait_for(lambda: app.eval("pet", "return nappity.brain.pointer.x") == 300, timeout=5, what="the cursor seen")
        app.click_menu("立刻提醒一次")
        wait_for(lambda: pet(app)["state"] == "grab", timeout=20, what="the pet on the cursor")

        def left_behind():
            shot = screenshot(app, "trail")
            background = pixel(shot, 1270, 10)
            left = painted(shot, home[0] - 70, home[1] - 100, home[0] + 70, home[1] + 4, background)
            way = painted(shot, 560, 740, 900, 800, background)
            return left, way
        # Where it slept and the way it ran are empty desktop again. A trail
        # stays for good; a late frame on a loaded machine does not.
        try:
            wait_for(lambda: left_behind() == (0, 0), timeout=5, what="an empty desktop behind the pet")
        except AssertionError:
            equal(left_behind(), (0, 0), "painted pixels at the pet's old spot and along its way")
        # Frames are composited from what changed and shown from a few
        # buffers in turn: an old picture kept in one of them would come back
        # in some of the frames that follow, while the pet keeps moving.
        for _ in range(6):
            time.sleep(0.15)
            equal(left_behind(), (0, 0), "painted pixels at the pet's old spot and along its way, later on")
    finally:
        app.stop()
