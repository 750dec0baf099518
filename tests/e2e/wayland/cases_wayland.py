#!/usr/bin/python3
"""The program on a native Wayland desktop: headless sway (no X server at
all), a native probe window filling the output beneath the overlay, a virtual
pointer and keyboard driving input. Run by run.sh as an unprivileged user
inside a private session bus."""

import json
import os
import subprocess
import sys
import time
import traceback

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import cases  # noqa: E402  (the X suite's helpers: the program, waits, checks)
from cases import DEFAULT_FILE, App, check, equal, wait_for  # noqa: E402

WORK = os.environ["NAPPITY_E2E_WORK"]
RUN = os.path.join(WORK, "run")
WIDTH, HEIGHT = 1280, 800
KEY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"')


class Sway:
    def __init__(self):
        os.makedirs(RUN, mode=0o700, exist_ok=True)
        config = os.path.join(WORK, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {WIDTH}x{HEIGHT}\n"
                    "default_border none\nxwayland disable\nfocus_follows_mouse no\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=RUN, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        self.log = open(os.path.join(WORK, "sway.log"), "ab")
        self.proc = subprocess.Popen(["sway", "-c", config], env=env, stdout=self.log, stderr=self.log)
        socket = wait_for(lambda: next((n for n in os.listdir(RUN) if n.startswith("wayland-") and
                                        not n.endswith(".lock")), None), what="sway's Wayland socket")
        ipc = wait_for(lambda: next((n for n in os.listdir(RUN) if n.startswith("sway-ipc.")), None),
                       what="sway's IPC socket")
        self.env = {**env, "WAYLAND_DISPLAY": os.path.join(RUN, socket), "SWAYSOCK": os.path.join(RUN, ipc)}
        self.env.pop("WLR_BACKENDS")

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-r", *args], env=self.env, capture_output=True, text=True, timeout=10)
        return json.loads(out.stdout) if out.stdout.strip() else None

    def focused(self):
        def walk(node):
            if node.get("focused"):
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                hit = walk(child)
                if hit:
                    return hit
            return None
        node = walk(self.msg("-t", "get_tree"))
        return node and node.get("name")

    def type(self, text):
        subprocess.run(["wtype", text], env=self.env, check=True, timeout=10)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Probe:
    """The native window under the overlay; its lines tell what reached it."""

    def __init__(self, sway):
        self.path = os.path.join(WORK, "probe.log")
        open(self.path, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), self.path], env=sway.env)
        wait_for(lambda: "ready" in self.lines(), what="the probe window")
        wait_for(lambda: sway.focused() == "nappity-probe", what="the probe window focused")

    def lines(self):
        with open(self.path) as f:
            return f.read().split("\n")

    def clicks(self):
        return [line for line in self.lines() if line.startswith("click ")]


class Pointer:
    def __init__(self, sway):
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "vpointer.py"), str(WIDTH), str(HEIGHT)],
                                     env=sway.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        equal(self.proc.stdout.readline().strip(), "ready", "the virtual pointer")

    def do(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        equal(self.proc.stdout.readline().strip(), "ok", f"pointer {words}")


class Desktop:
    def __init__(self):
        self.sway = Sway()
        self.probe = Probe(self.sway)
        self.pointer = Pointer(self.sway)

    def click_reaches_probe(self, x, y):
        """A click at (x, y) lands on the probe (at the same place: it fills the output)."""
        before = len(self.probe.clicks())
        self.pointer.do("move", x, y)
        self.pointer.do("click")
        try:
            wait_for(lambda: len(self.probe.clicks()) > before, timeout=3, what=f"a click at {x},{y} on the probe")
        except AssertionError:
            return False
        return self.probe.clicks()[before] == f"click {x} {y}"

    def stop(self):
        for p in (self.pointer.proc, self.probe.proc):
            p.terminate()
            p.wait(10)
        self.sway.stop()


def program(desktop, name, settings=DEFAULT_FILE):
    app = App(name, settings, env={"WAYLAND_DISPLAY": desktop.sway.env["WAYLAND_DISPLAY"],
                                   "GDK_BACKEND": "wayland"})
    app.env.pop("DISPLAY", None)
    app.start()
    wait_for(lambda: app.windows()["pet"][0], what="the overlay shown")
    # The page's first frame is on the layer: the pet's box takes input from now on.
    wait_for(lambda: app.eval("pet", "return nappity.brain.pet.x > 0 && document.title.startsWith('Nappity · ')"),
             what="the pet placed and the first status tick")
    return app


def pet(app):
    return app.eval("pet", """const b = nappity.brain, p = b.pet;
      return { x: p.x, y: p.y, scale: p.scale, state: p.state, mode: b.mode, pointer: b.pointer,
               card: !document.getElementById("card").hidden, w: innerWidth, h: innerHeight };""")


def status(app):
    return app.invoke("pet", "system_status")["ok"]


CASES = []


def case(fn):
    CASES.append(fn)
    return fn


@case
def clicks_and_keys_reach_the_native_window_everywhere_but_the_pet(d):
    app = program(d, "wl-click-through")
    try:
        p = pet(app)
        equal((p["w"], p["h"]), (WIDTH, HEIGHT), "the overlay covers the output")
        for x, y in ((200, 200), (640, 120), (1100, 400), (60, HEIGHT - 20)):
            check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
        equal(d.sway.focused(), "nappity-probe", "the focused window")
        # Each wtype brings a new keyboard to the seat; a key may come before
        # the window has bound it, so it is typed again until one arrives.
        wait_for(lambda: d.sway.type("q") or "key q" in d.probe.lines(), timeout=10,
                 what="a key typed reaching the native window")

        # Over the pet the overlay takes the pointer: the page sees it, the window below not.
        def over_the_pet():
            v = pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            d.pointer.do("move", x, y)
            d.pointer.do("move", x + 1, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - (x + 1)) <= 1 and abs(got["y"] - y) <= 1
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet; the shell's pointer: " +
                 json.dumps(app.invoke("pet", "window_cursor_position")))
        before = len(d.probe.clicks())
        d.pointer.do("click")
        time.sleep(0.5)
        equal(len(d.probe.clicks()), before, "clicks on the pet reaching the native window")
        equal(d.sway.focused(), "nappity-probe", "the focused window after a click on the pet")
    finally:
        app.stop()


@case
def idle_time_is_read_from_the_compositor_and_resets_on_typing(d):
    app = program(d, "wl-idle")
    try:
        s = status(app)
        equal(s["idleRoute"], "org_kde_kwin_idle", "idle route on sway")
        wait_for(lambda: (status(app)["idleSecs"] or 0) >= 2.0, timeout=10, what="two idle seconds")
        d.sway.type("x")
        wait_for(lambda: status(app)["idleSecs"] < 1.5, timeout=5, what="idle time back under 1.5 s after typing")
    finally:
        app.stop()


@case
def the_reminder_takes_the_pointer_holds_clicks_and_lets_go_when_dismissed(d):
    app = program(d, "wl-reminder", KEY_FILE)
    try:
        d.pointer.do("move", 420, 330)
        app.eval("pet", "nappity.remindNow(); return true")
        wait_for(lambda: pet(app)["state"] in ("approach", "grab"), timeout=5, what="the reminder to start")

        # The whole output takes the pointer now: a move anywhere reaches the page.
        def seen_at(x, y):
            d.pointer.do("move", x, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and (round(got["x"]), round(got["y"])) == (x, y)
        wait_for(lambda: seen_at(420, 330) or seen_at(421, 330), timeout=10, what="the pointer seen far from the pet")

        def holding():
            v = pet(app)
            return v["state"] == "grab" and v["card"]
        wait_for(holding, timeout=20, what="the pet to hang on the pointer and the card to show")
        before = len(d.probe.clicks())
        d.pointer.do("move", 200, 200)
        d.pointer.do("click")
        time.sleep(0.5)
        equal(len(d.probe.clicks()), before, "clicks reaching the native window during the reminder")

        hold = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), shown: r.width > 0 };""")
        check(hold["shown"], "the hold button is on the card")
        d.pointer.do("move", hold["x"], hold["y"])
        d.pointer.do("press")
        time.sleep(2.3)
        d.pointer.do("release")
        wait_for(lambda: not pet(app)["card"], timeout=10, what="the card to hide after the held button")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        wait_for(lambda: d.click_reaches_probe(200, 200), timeout=10, what="clicks reaching the native window again")
        equal(d.sway.focused(), "nappity-probe", "the focused window after the reminder")
    finally:
        app.stop()


def main():
    only = sys.argv[1:]
    passed = failed = 0
    desktop = None
    try:
        desktop = Desktop()
    except Exception:
        traceback.print_exc(file=sys.stdout)
        print("FAIL the headless desktop did not start")
        print("0 passed, 1 failed")
        return 1
    try:
        for fn in CASES:
            if only and not any(o in fn.__name__ for o in only):
                continue
            started = time.monotonic()
            try:
                fn(desktop)
                passed += 1
                print(f"ok   {fn.__name__} ({time.monotonic() - started:.1f}s)", flush=True)
            except Exception:
                failed += 1
                print(f"FAIL {fn.__name__} ({time.monotonic() - started:.1f}s)", flush=True)
                traceback.print_exc(file=sys.stdout)
    finally:
        desktop.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
