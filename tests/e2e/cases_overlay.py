"""The overlay page in the real program: the window over the work area, the
pet on screen, clicks through to the desktop, a reminder from the tray and a
hold on the card that sends the pet home."""

import subprocess
import time

from desktop import geometry, painted, pixel, pointer_over, screenshot, work_area
from harness import DEFAULT_FILE, HOLD_SECONDS, check, equal, ui_text, wait_for, x
from pages import cursor_seen, grabbing, let_through, pet, shown

KEY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"').replace(
    b'"intervalMin": 30', b'"intervalMin": 45')


def test_overlay_covers_the_work_area_and_the_pet_sleeps_near_the_bottom(launch):
    app = shown(launch("overlay-shown", DEFAULT_FILE).start())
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


def test_clicks_pass_through_away_from_the_pet_and_the_pet_takes_them(launch):
    app = shown(launch("overlay-click-through", DEFAULT_FILE).start())
    _, xid = app.windows()["pet"]
    x("xdotool", "mousemove", "--sync", "200", "200")
    let_through(app, xid, "the pointer to go to what lies below, away from the pet")

    def over_the_pet():
        # The pet may wake and wander meanwhile; the hand follows it.
        p = pet(app)
        subprocess.run(["xdotool", "mousemove", "--sync", str(round(p["x"])), str(round(p["y"] - 20 * p["scale"]))],
                       capture_output=True)
        return pointer_over(xid)
    wait_for(over_the_pet, timeout=10, what="the overlay to take the pointer over the pet")
    x("xdotool", "mousemove", "--sync", "200", "200")
    let_through(app, xid, "the overlay to let the pointer through again")


def frame_of(xid):
    """The window holding ours: the window manager's frame, or the root window."""
    out = x("xwininfo", "-tree", "-id", str(xid))
    return next(line.split()[3] for line in out.splitlines() if line.strip().startswith("Parent window id:"))


def test_a_window_manager_that_takes_the_overlay_again_lets_clicks_through(launch):
    # A window manager copies the window's input shape to its frame only when
    # told that it changed: one that starts after the program (or takes the
    # window before the page's first word) must still let clicks through.
    app = shown(launch("overlay-wm-again", DEFAULT_FILE).start())
    _, xid = app.windows()["pet"]
    x("xdotool", "mousemove", "--sync", "200", "200")
    let_through(app, xid, "the pointer to go through before the window manager starts again")
    before = frame_of(xid)
    wm = subprocess.Popen(["openbox", "--replace"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = x("xwininfo", "-root").split("Window id:")[1].split()[0]
    wait_for(lambda: frame_of(xid) not in (before, root), timeout=10, what="the new window manager to frame the overlay")
    x("xdotool", "mousemove", "--sync", "210", "200")
    x("xdotool", "mousemove", "--sync", "200", "200")
    let_through(app, xid, "the pointer to go through under the new window manager")
    check(wm.poll() is None, "the new window manager runs")


def test_remind_now_from_the_tray_then_a_held_button_sends_the_pet_home(launch):
    app = shown(launch("overlay-remind", KEY_FILE).start())
    _, xid = app.windows()["pet"]
    cursor_seen(app, 420, 330)
    app.click_menu(ui_text("action.remind_now"))
    wait_for(lambda: grabbing(app, (420, 330)), timeout=20, what="the pet to grab the cursor and the card to show")
    wait_for(lambda: app.sni_prop("ToolTip")[2] == "Nappity · " + ui_text("status.break"), timeout=10, what="the tray's break text")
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
    time.sleep(HOLD_SECONDS + 0.3)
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


# Six looks this far apart span the frames of a few buffers' turns.
FRAME_LOOK_INTERVAL = 0.15


def test_the_pet_leaves_no_trail_on_the_desktop(launch):
    app = shown(launch("overlay-trail", DEFAULT_FILE).start())
    p = pet(app)
    home = (round(p["x"]), round(p["y"]))
    x("xdotool", "mousemove", "--sync", "300", "300")
    wait_for(lambda: app.eval("pet", "return nappity.brain.pointer.x") == 300, timeout=5, what="the cursor seen")
    app.click_menu(ui_text("action.remind_now"))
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
    # in some of the frames that follow, while the pet keeps moving. Only
    # looking again over a while can show it does not.
    for _ in range(6):
        time.sleep(FRAME_LOOK_INTERVAL)
        equal(left_behind(), (0, 0), "painted pixels at the pet's old spot and along its way, later on")
