"""A working day in the real program, driven only as a user and a panel drive
it: reminders from the countdown and the tray menu, each way of sending the pet
home, the voice heard on a private sound server, strict mode and the Space
hold, two monitors, and a desktop without a tray. Pages are only read here,
never driven, except where noted."""

import json
import os
import re
import subprocess
import time

import pytest

from desktop import TwoMonitors, cursor, geometry, mouse, pointer_over
from harness import E2E_BIN, HOLD_SECONDS, RELEASE_BIN, check, equal, settings_bytes, ui_text, wait_for, watcher, x
from pages import PET_VIEW, click, feed, grabbing, pet, press_over, status_line, tooltip

SPEED = 12  # a one-minute interval passes in five seconds

CLOCK = re.compile(r"^\d\d:\d\d$")
BREAK_TEXT = ui_text("status.break")
# The tray's status line before its countdown.
NEXT_BREAK = ui_text("tray.status", time="")
REMIND_NOW = ui_text("action.remind_now")


# --- a private sound server ----------------------------------------------------

class Pulse:
    """PulseAudio with one null sink; its monitor is what the speakers would play."""

    RATE = 8000

    def __init__(self, folder):
        self.dir = os.path.join(folder, "pulse")
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700)
        self.sock = os.path.join(self.dir, "sock")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=os.path.join(self.dir, "run"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(self.dir, "log"), "ab")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
             "-L", f"module-native-protocol-unix socket={self.sock} auth-anonymous=1",
             "-L", "module-null-sink sink_name=e2e"], env=env, stdout=self.log, stderr=self.log)
        wait_for(lambda: self.proc.poll() is not None or subprocess.run(
            ["pactl", f"--server=unix:{self.sock}", "info"], capture_output=True).returncode == 0,
            what="the sound server")
        check(self.proc.poll() is None, "the sound server runs")

    def env(self):
        return {"PULSE_SERVER": f"unix:{self.sock}"}

    def record(self, name):
        return Recording(self, os.path.join(self.dir, f"{name}.raw"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class Recording:
    def __init__(self, pulse, path):
        self.path = path
        self.out = open(path, "wb")
        self.proc = subprocess.Popen(
            ["parec", f"--server=unix:{pulse.sock}", "-d", "e2e.monitor", "--raw", "--format=s16le",
             f"--rate={Pulse.RATE}", "--channels=1", "--latency-msec=20"], stdout=self.out)
        # The first bytes mean the stream runs; time 0 is then.
        wait_for(lambda: os.path.getsize(path) > 0, what="the recording to start")
        self.start = time.monotonic() - os.path.getsize(path) / 2 / Pulse.RATE

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()

    def peak(self, t0, t1):
        """Peak amplitude (0..1) between two monotonic times."""
        with open(self.path, "rb") as f:
            data = f.read()
        a = max(0, int((t0 - self.start) * Pulse.RATE)) * 2
        b = max(0, int((t1 - self.start) * Pulse.RATE)) * 2
        chunk = data[a:b]
        samples = memoryview(chunk[:len(chunk) // 2 * 2]).cast("h")
        return max((abs(s) for s in samples), default=0) / 32768


# --- the program as a user runs it ---------------------------------------------

def day_app(launch, name, settings, speed=SPEED, env=None, binary=E2E_BIN, tray=True):
    env = dict(env or {}, NAPPITY_E2E_OVERLAY_QUERY=f"speed={speed}")
    app = launch(name, settings, env=env, binary=binary, test_interface=binary == E2E_BIN).start()
    if tray:
        app.sni()
    if binary == E2E_BIN:
        wait_for(lambda: app.eval("pet", f"""return location.search === {json.dumps(f"?speed={speed}")} &&
                   document.title.startsWith("Nappity · ")"""), what="the overlay page at its speed")
    return app


def card_parts(app):
    return app.eval("pet", """const shown = (id) => !document.getElementById(id).hidden;
      return { bag: shown("bag"), hold: shown("hold"), away: shown("awayNote"),
               awayText: document.getElementById("awayNote").textContent };""")


def rests_in_settings(app):
    return app.eval("settings", "return document.getElementById('rests').textContent")


@pytest.mark.parametrize("mode", ("feed", "key", "away"))
def test_a_reminder_cycle_for_each_way_of_sending_the_pet_home(launch, mode):
    app = day_app(launch, f"cycle-{mode}", settings_bytes(dismiss=mode, intervalMin=2))
    _, xid = app.windows()["pet"]
    # Launching again opens the settings window, where the day's rests show.
    equal(app.launch().wait(15), 0, "second launch exit status")
    app.wait_page("settings")
    equal(rests_in_settings(app), "0", f"{mode}: no rest yet")
    line = wait_for(lambda: status_line(app), what="the status line")
    check(line.startswith(NEXT_BREAK) and CLOCK.match(line[len(NEXT_BREAK):]), f"{mode}: countdown in the tray: {line}")

    spot = (420, 330)
    mouse(*spot)
    nudges = iter(range(1_000_000))

    def at_work():
        # A hand on the mouse: at this speed five still seconds are a break away, which can
        # end an "away" reminder before a poll sees the pet hang on. With the hand at work the
        # pet sits up ready first and reaches at the longest wait (30 s, 2.5 s at this speed).
        mouse(spot[0] + next(nudges) % 2, spot[1])
        return grabbing(app, spot)
    # A reminder that came while the settings window was read, the hand still, slept on the cursor
    # at once ("away"); the next one comes an interval (10 s) and a wait later.
    wait_for(at_work, timeout=45, what=lambda: f"{mode}: the countdown's reminder to grab the cursor; the pet {pet(app)}")
    wait_for(lambda: status_line(app) == NEXT_BREAK + BREAK_TEXT and tooltip(app) == "Nappity · " + BREAK_TEXT,
             timeout=5, what=f"{mode}: the tray's break text")
    parts = card_parts(app)
    equal((parts["bag"], parts["hold"], parts["away"]), (mode == "feed", mode == "key", mode == "away"),
          f"{mode}: what the card offers")

    if mode == "feed":
        feed(app, xid)
    elif mode == "key":
        press_over(app, xid, "hold", HOLD_SECONDS + 0.4)
    else:
        equal(parts["awayText"], ui_text("card.away", min=1), "away note")
        # Hands off: a minute away at this speed is five seconds.
        wait_for(lambda: pet(app)["state"] == "rest", timeout=20, what="the pet asleep on the cursor")
        check(not pet(app)["card"], "the card goes once the user is away")
        mouse(spot[0] + 30, spot[1])
    p = wait_for(lambda: (lambda v: v if not v["card"] and v["state"] != "rest" else None)(pet(app)),
                 timeout=15, what=f"{mode}: the pet to let go")
    check(p["state"] != "grab", f"{mode}: released: {p}")
    # Away, the user stays still at this speed long enough for the next reminders to come and be
    # slept through as well: the count can be past one by the time the window shows it.
    enough = (lambda n: n.isdigit() and int(n) >= 1) if mode == "away" else (lambda n: n == "1")
    try:
        wait_for(lambda: enough(rests_in_settings(app)), timeout=12, what=f"{mode}: one rest in the settings window")
    except AssertionError as e:
        # Where the count stopped: the overlay writes it, the settings window reads it.
        store = "return localStorage.getItem('nappity.rests')"
        raise AssertionError(f"{e}; settings shows {rests_in_settings(app)!r}, its store {app.eval('settings', store)!r}, "
                             f"the overlay's {app.eval('pet', store)!r}, the pet {pet(app)}") from None
    # The interval starts again once the pet is home: after the last look that still saw it on its way.
    on_its_way = [time.monotonic()]

    def home():
        looked = time.monotonic()
        v = pet(app)
        if v["mode"] == "free":
            return v
        on_its_way[0] = looked
        return None
    wait_for(home, timeout=30, what=f"{mode}: the pet back home")
    line = wait_for(lambda: (lambda t: t if CLOCK.match(t[7:]) else None)(status_line(app)), timeout=5,
                    what=lambda: f"{mode}: the next countdown in the tray, which says {status_line(app)!r}")
    # Two minutes less what has passed since then at this speed (and a second's rounding).
    passed = SPEED * (time.monotonic() - on_its_way[0] + 1)
    left = int(line[7:9]) * 60 + int(line[10:12])
    check(120 - passed <= left <= 120, f"{mode}: a fresh interval counts down: {line}, {passed:.0f} s at most since home")
    check(app.proc.poll() is None, "still running")


# Sound is heard over time, and silence shown only by listening a while: the recording windows.
CALL_SECONDS = 2.0  # from the countdown's reminder on
SILENCE_SECONDS = 1.0  # before the tray's reminder
TRAY_CALL_SECONDS = 4.0  # from the tray's reminder on, loud or silent


def test_the_call_is_heard_from_the_countdown_and_the_tray_and_not_when_sound_is_off(launch):
    folder = os.path.join(os.environ["NAPPITY_E2E_WORK"], "sound")
    pulse = Pulse(folder)
    try:
        quiet = 0.003  # a null sink's monitor is exact zeros when nothing plays
        # The countdown runs out (test build, which runs faster).
        app = day_app(launch, "voice-countdown", settings_bytes(dismiss="key"), env=pulse.env())
        rec = pulse.record("countdown")
        try:
            mouse(600, 300)
            wait_for(lambda: grabbing(app), timeout=30, what="the countdown's reminder")
            started = time.monotonic()
            time.sleep(CALL_SECONDS)
            rec.stop()
            got = rec.peak(rec.start, started + CALL_SECONDS)
            print(f"  peak at the countdown's reminder: {got:.4f}")
            check(got > 0.02, f"the call sounded at the countdown's reminder (peak {got:.4f})")
        finally:
            app.stop()

        # The tray menu, in the release build as users run it.
        for sound, heard in (("remind", True), ("off", False)):
            app = day_app(launch, f"voice-tray-{sound}", settings_bytes(intervalMin=45, sound=sound, dismiss="key"),
                          env=pulse.env(), binary=RELEASE_BIN)
            rec = pulse.record(f"tray-{sound}")
            try:
                # The overlay page runs once it sends its countdown.
                wait_for(lambda: CLOCK.match(tooltip(app)[len("Nappity · "):]), what="the countdown in the tray")
                time.sleep(SILENCE_SECONDS)
                before = time.monotonic()
                app.click_menu(REMIND_NOW)
                wait_for(lambda: tooltip(app) == "Nappity · " + BREAK_TEXT, timeout=20, what="the reminder")
                time.sleep(TRAY_CALL_SECONDS)
                rec.stop()
                silent = rec.peak(rec.start, before)
                got = rec.peak(before, time.monotonic())
                check(silent < quiet, f"{sound}: silence before the reminder (peak {silent:.4f})")
                print(f"  sound {sound}: peak before {silent:.4f}, after the tray's reminder {got:.4f}")
                if heard:
                    check(got > 0.02, f"the call sounded at the tray's reminder (peak {got:.4f})")
                else:
                    check(got < quiet, f"silence with the sound off (peak {got:.4f})")
            finally:
                app.stop()
    finally:
        pulse.stop()


PULL_SECONDS = 0.6


def test_strict_mode_pulls_the_cursor_back_and_only_a_long_space_hold_releases(launch):
    app = day_app(launch, "strict-hold", settings_bytes(intervalMin=45, dismiss="key", strict=True))
    _, xid = app.windows()["pet"]
    spot = (500, 300)
    mouse(*spot)
    wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": spot[0], "y": spot[1]}, timeout=5,
             what="the cursor loop to see the cursor")
    app.click_menu(REMIND_NOW)
    wait_for(lambda: grabbing(app, spot), timeout=30, what="the pet on the cursor")

    # The user tries to get away: each step the cursor moves, it lands only part of the way.
    start = cursor()
    x("xdotool", "mousemove", str(start[0] + 300), str(start[1]))
    # Where the cursor comes to rest shows the pull, so it is looked at after a while.
    time.sleep(PULL_SECONDS)
    pulled = cursor()
    check(pulled[0] - start[0] < 250, f"the cursor pulled back toward the pet: {start} -> {pulled}")
    check(pulled[0] > start[0], f"the cursor still moved on a little: {start} -> {pulled}")

    # The window takes the keyboard once clicked into: the card's heading.
    title = app.eval("pet", """const r = document.querySelector("#card h2").getBoundingClientRect();
      return { x: Math.round(r.left + 8), y: Math.round(r.top + r.height / 2) };""")
    mouse(title["x"], title["y"])
    wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the card")
    x("xdotool", "click", "1")
    # A short press does nothing: once the page has handled the key's release and drawn two frames
    # more, the pet still hangs on.
    app.eval("pet", "window.__keyups = []; addEventListener('keyup', (e) => __keyups.push(e.code)); return true")
    x("xdotool", "keydown", "space")
    time.sleep(0.5)
    x("xdotool", "keyup", "space")
    wait_for(lambda: app.eval("pet", "return __keyups.includes('Space')"), timeout=5, what="the page to see the release")
    v = app.eval("pet", f"await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); {PET_VIEW}")
    check(v["card"] and v["state"] == "grab", f"still held after a short press: {v}")
    # The hold time and a little more sends it home.
    x("xdotool", "keydown", "space")
    time.sleep(HOLD_SECONDS + 0.4)
    x("xdotool", "keyup", "space")
    v = wait_for(lambda: (lambda p: p if not p["card"] else None)(pet(app)), timeout=10, what="the hold to release")
    check(v["state"] in ("pat", "leave", "tosleep") or v["mode"] == "free", f"patted and sent home: {v}")
    equal(app.eval("pet", "return JSON.parse(localStorage.getItem('nappity.rests')).count"), 1, "one rest")
    # Free again, the cursor moves freely.
    wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet home")
    mouse(300, 500)
    equal(cursor(), (300, 500), "the cursor goes where it is sent")


def test_on_two_monitors_the_pet_chases_the_cursor_and_the_card_stays_with_it(launch):
    with TwoMonitors():
        # Started with the cursor on the right monitor, the one GDK alone would not know.
        mouse(1000, 300)
        app = day_app(launch, "two-monitors", settings_bytes(intervalMin=45, dismiss="key"))
        try:
            _, xid = app.windows()["pet"]
            wait_for(lambda: geometry(xid) == ([640, 0, 640, 800], True), timeout=10,
                     what=f"the overlay over the right monitor, under the cursor, got {geometry(xid)}")
            wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": 360, "y": 300}, timeout=5,
                     what="the cursor loop to see the cursor")
            app.click_menu(REMIND_NOW)
            wait_for(lambda: grabbing(app, (360, 300)), timeout=30, what="the pet on the cursor")

            # Onto the left monitor: the window follows and the pet runs in from its right edge.
            mouse(200, 300)
            wait_for(lambda: geometry(xid) == ([0, 0, 640, 800], True), timeout=10,
                     what=f"the overlay over the left monitor, got {geometry(xid)}")
            try:
                v = wait_for(lambda: grabbing(app, (200, 300)), timeout=30, what="the pet on the cursor again")
            except AssertionError:
                raise AssertionError(f"the pet on the cursor again, got {pet(app)}, pointer "
                                     f"{app.eval('pet', 'return nappity.brain.pointer')}")
            card = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
              return [r.left, r.top, r.right, r.bottom];""")
            check(0 <= card[0] and card[2] <= 640 and 0 <= card[1] and card[3] <= 800,
                  f"the card lies on the pet's monitor: {card} (pet {v})")
            check(not (card[0] <= 200 <= card[2] and card[1] <= 300 <= card[3]), f"the card beside the cursor: {card}")
            equal(app.invoke("pet", "window_cursor_position")["ok"], {"x": 200, "y": 300}, "cursor in desktop pixels")
        finally:
            app.stop()


# --- a desktop without a tray -----------------------------------------------------

def test_without_a_tray_the_settings_window_shows_the_countdown_and_the_tray_actions(launch):
    watcher.stop()  # the panel fixture brings it back if this case fails
    app = day_app(launch, "no-tray-settings", settings_bytes(intervalMin=45, dismiss="key"), tray=False)
    equal(app.launch().wait(15), 0, "second launch exit status")
    app.wait_page("settings")
    stand = lambda: app.eval("settings", """const s = document.getElementById("trayStand");
      return { shown: !s.hidden, line: document.getElementById("nextBreak").textContent,
               pause: document.getElementById("pause").textContent };""")  # noqa: E731
    v = wait_for(lambda: (lambda s: s if s["shown"] else None)(stand()), timeout=5, what="the countdown line")
    check(v["line"].startswith(NEXT_BREAK) and CLOCK.match(v["line"][len(NEXT_BREAK):]), f"countdown: {v}")
    equal(v["pause"], ui_text("tray.pause"), "pause button")

    click(app, "#pause")
    v = wait_for(lambda: (lambda s: s if s["pause"] == ui_text("tray.resume") else None)(stand()), timeout=5,
                 what="paused")
    equal(v["line"], ui_text("tray.status", time=ui_text("status.paused")), "paused line")
    click(app, "#pause")
    wait_for(lambda: CLOCK.match(stand()["line"][len(NEXT_BREAK):]), timeout=5, what="the countdown again")

    mouse(700, 400)
    click(app, "#now")
    wait_for(lambda: pet(app)["mode"] == "remind", timeout=10, what="remind-now from the settings window")
    wait_for(lambda: stand()["line"] == NEXT_BREAK + BREAK_TEXT, timeout=5, what="the break text")

    # A panel that appears later takes over: the stand-in goes.
    watcher.start()
    app.sni()
    wait_for(lambda: not stand()["shown"], timeout=5, what="the stand-in to hide once a tray shows")
