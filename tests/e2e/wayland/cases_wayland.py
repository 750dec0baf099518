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
import harness  # noqa: E402  (the X suite's helpers: the program, waits, checks)
from harness import DEFAULT_FILE, App, check, equal, wait_for  # noqa: E402

WORK = os.environ["NAPPITY_E2E_WORK"]
RUN = os.path.join(WORK, "run")
WIDTH, HEIGHT = 1280, 800
KEY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "key"')


class Compositor:
    """A headless compositor with the probe window on it, and a way to give it input."""

    name = ""
    layered = False  # offers layer-shell: the overlay stays above windows
    desktop = ""  # XDG_CURRENT_DESKTOP
    idle_route = ""

    def _start(self, argv, env, socket_name):
        os.makedirs(RUN, mode=0o700, exist_ok=True)
        self.log = open(os.path.join(WORK, f"{self.name}.log"), "ab")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=self.log)
        wait_for(lambda: os.path.exists(os.path.join(RUN, socket_name)) or self.proc.poll() is not None,
                 what=f"{self.name}'s Wayland socket")
        check(self.proc.poll() is None, f"{self.name} ended at start")
        env = {k: v for k, v in env.items() if not k.startswith("WLR_")}
        self.env = {**env, "WAYLAND_DISPLAY": os.path.join(RUN, socket_name)}

    def start_probe(self):
        self.probe = Probe(self)

    def focused_probe(self):
        return True

    def click_reaches_probe(self, x, y):
        """A click at (x, y) lands on the probe window."""
        before = len(self.probe.clicks())
        self.move(x, y)
        self.click()
        try:
            wait_for(lambda: len(self.probe.clicks()) > before, timeout=3, what=f"a click at {x},{y} on the probe")
        except AssertionError:
            return False
        return True

    def click(self):
        self.press()
        self.release()

    def stop(self):
        self.probe.proc.terminate()
        self.probe.proc.wait(10)
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Sway(Compositor):
    name = "sway"
    desktop = "sway"
    layered = True
    idle_route = "org_kde_kwin_idle"

    def __init__(self):
        config = os.path.join(WORK, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {WIDTH}x{HEIGHT}\n"
                    "default_border none\nxwayland disable\nfocus_follows_mouse no\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=RUN, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self._start(["sway", "-c", config], env, "wayland-nappity")
        # sway names its socket itself; the IPC socket comes with it.
        ipc = wait_for(lambda: next((n for n in os.listdir(RUN) if n.startswith("sway-ipc.")), None),
                       what="sway's IPC socket")
        self.env["SWAYSOCK"] = os.path.join(RUN, ipc)
        self.start_probe()
        wait_for(lambda: self.focused() == "nappity-probe", what="the probe window focused")
        # A pointer for a compositor without input devices.
        self.pointer = subprocess.Popen([sys.executable, os.path.join(here, "vpointer.py"), str(WIDTH), str(HEIGHT)],
                                        env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        equal(self.pointer.stdout.readline().strip(), "ready", "the virtual pointer")

    def _start(self, argv, env, socket_name):
        # sway picks its socket's name: find the one it made.
        os.makedirs(RUN, mode=0o700, exist_ok=True)
        self.log = open(os.path.join(WORK, f"{self.name}.log"), "ab")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=self.log)
        name = wait_for(lambda: next((n for n in os.listdir(RUN) if n.startswith("wayland-") and
                                      not n.endswith(".lock")), None), what="sway's Wayland socket")
        env = {k: v for k, v in env.items() if not k.startswith("WLR_")}
        self.env = {**env, "WAYLAND_DISPLAY": os.path.join(RUN, name)}

    def do(self, *words):
        self.pointer.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.pointer.stdin.flush()
        equal(self.pointer.stdout.readline().strip(), "ok", f"pointer {words}")

    def move(self, x, y):
        self.do("move", x, y)

    def press(self):
        self.do("press")

    def release(self):
        self.do("release")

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

    def focused_probe(self):
        return self.focused() == "nappity-probe"

    def type(self, text):
        # Each wtype brings a new keyboard to the seat: its keys may come
        # before the window has bound it (the caller types again).
        subprocess.run(["wtype", text], env=self.env, check=True, timeout=10)

    def stop(self):
        self.pointer.terminate()
        self.pointer.wait(10)
        super().stop()


class Mutter(Compositor):
    """GNOME's compositor, no shell: no layer-shell, idle over D-Bus, input
    through its remote desktop interface."""

    name = "mutter"
    command = "mutter"
    idle_route = "org.gnome.Mutter.IdleMonitor"
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=RUN)
        self._start([self.command, "--headless", "--wayland", "--no-x11", "--virtual-monitor", f"{WIDTH}x{HEIGHT}",
                     f"--wayland-display=wayland-{self.name}"], self.prepare(env), f"wayland-{self.name}")
        wait_for(lambda: harness.has_owner("org.gnome.Mutter.RemoteDesktop"), what="mutter on the bus")
        self.start_probe()
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                  "CreateSession")[0]
        self._call(self.session, self.SESSION, "Start")
        # Input is given only once the session's devices exist.
        wait_for(lambda: self.settle() or self.click_reaches_probe(WIDTH // 2, HEIGHT // 2), timeout=15,
                 what="a first click on the probe through mutter")

    def prepare(self, env):
        return env

    def settle(self):
        """Whatever the desktop shows at start is put away before the first click."""

    def _call(self, path, iface, method, params=None):
        return harness.call("org.gnome.Mutter.RemoteDesktop", path, iface, method, params)

    def move(self, x, y):
        # Relative moves are not accelerated here; the corner stops the first one.
        from gi.repository import GLib
        self._call(self.session, self.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (-1e4, -1e4)))
        self._call(self.session, self.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(x), float(y))))

    def _button(self, pressed):
        from gi.repository import GLib
        self._call(self.session, self.SESSION, "NotifyPointerButton", GLib.Variant("(ib)", (0x110, pressed)))

    def press(self):
        self._button(True)

    def release(self):
        self._button(False)

    def type(self, text):
        from gi.repository import GLib
        for ch in text:
            for down in (True, False):
                self._call(self.session, self.SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (ord(ch), down)))

    def stop(self):
        try:
            self._call(self.session, self.SESSION, "Stop")
        except Exception:
            pass
        super().stop()


class Probe:
    """The native window under the overlay; its lines tell what reached it."""

    def __init__(self, desktop):
        self.path = os.path.join(WORK, f"probe-{desktop.name}.log")
        open(self.path, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), self.path], env=desktop.env)
        wait_for(lambda: "ready" in self.lines(), what="the probe window")

    def lines(self):
        with open(self.path) as f:
            return f.read().split("\n")

    def clicks(self):
        return [line for line in self.lines() if line.startswith("click ")]


def program(d, name, settings=DEFAULT_FILE):
    app = App(name, settings, env={"WAYLAND_DISPLAY": d.env["WAYLAND_DISPLAY"], "GDK_BACKEND": "wayland",
                                   "XDG_CURRENT_DESKTOP": d.desktop})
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


def keys_reach_probe(d, key):
    """The probe has the keyboard focus: a typed key reaches it."""
    return d.type(key) or f"key {key}" in d.probe.lines()


CASES = []


def case(*desktops):
    def register(fn):
        CASES.append((fn, desktops))
        return fn
    return register


@case("sway", "mutter")
def clicks_and_keys_reach_the_native_window_everywhere_but_the_pet(d):
    seen = len(d.probe.lines())
    app = program(d, f"{d.name}-click-through")
    try:
        time.sleep(0.5)
        equal([line for line in d.probe.lines()[seen:] if line.startswith("focus")], [],
              "focus changes of the native window while the program starts")
        p = pet(app)
        check(p["w"] > 0.8 * WIDTH and p["h"] > 0.8 * HEIGHT, f"the overlay covers the output: {p}")
        # Over the pet the overlay takes the pointer: the page sees it, the window below not.
        # (An ordinary window, without layer-shell, is covered once the user clicks the window below.)
        def over_the_pet():
            v = pet(app)
            x, y = round(v["x"]), round(v["y"] - 20 * v["scale"])
            d.move(x, y)
            d.move(x + 1, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and abs(got["x"] - (x + 1)) <= 1 and abs(got["y"] - y) <= 1
        wait_for(over_the_pet, timeout=10, what="the page to see the pointer over the pet; the shell's pointer: " +
                 json.dumps(app.invoke("pet", "window_cursor_position")))
        before = len(d.probe.clicks())
        d.click()
        time.sleep(0.5)
        equal(len(d.probe.clicks()), before, "clicks on the pet reaching the native window")
        check(d.focused_probe(), "the native window keeps the focus after a click on the pet")
        for x, y in ((200, 200), (640, 120), (1100, 400), (60, HEIGHT - 20)):
            check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
        check(d.focused_probe(), "the native window has the focus")
        wait_for(lambda: keys_reach_probe(d, "q"), timeout=10, what="a key typed reaching the native window")
    finally:
        app.stop()


@case("sway", "mutter")
def idle_time_is_read_from_the_desktop_and_resets_on_typing(d):
    app = program(d, f"{d.name}-idle")
    try:
        equal(status(app)["idleRoute"], d.idle_route, f"idle route on {d.name}")
        wait_for(lambda: (status(app)["idleSecs"] or 0) >= 2.0, timeout=10, what="two idle seconds")
        d.type("x")
        wait_for(lambda: status(app)["idleSecs"] < 1.5, timeout=5, what="idle time back under 1.5 s after typing")
    finally:
        app.stop()


@case("sway", "mutter")
def the_reminder_takes_the_pointer_holds_clicks_and_lets_go_when_dismissed(d):
    app = program(d, f"{d.name}-reminder", KEY_FILE)
    try:
        d.move(420, 330)
        app.eval("pet", "nappity.remindNow(); return true")
        wait_for(lambda: pet(app)["state"] in ("approach", "grab"), timeout=5, what="the reminder to start")

        # The whole output takes the pointer now: a move anywhere reaches the page.
        def seen_at(x, y):
            d.move(x, y)
            got = pet(app)["pointer"]
            return got["x"] is not None and (round(got["x"]), round(got["y"])) == (x, y)
        wait_for(lambda: seen_at(420, 330) or seen_at(421, 330), timeout=10, what="the pointer seen far from the pet")

        def holding():
            v = pet(app)
            return v["state"] == "grab" and v["card"]
        wait_for(holding, timeout=20, what="the pet to hang on the pointer and the card to show")
        before = len(d.probe.clicks())
        d.move(200, 200)
        d.click()
        time.sleep(0.5)
        equal(len(d.probe.clicks()), before, "clicks reaching the native window during the reminder")

        hold = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), shown: r.width > 0 };""")
        check(hold["shown"], "the hold button is on the card")
        d.move(hold["x"], hold["y"])
        d.press()
        time.sleep(2.3)
        d.release()
        wait_for(lambda: not pet(app)["card"], timeout=10, what="the card to hide after the held button")
        wait_for(lambda: pet(app)["mode"] == "free", timeout=20, what="the pet back home")
        wait_for(lambda: d.click_reaches_probe(200, 200), timeout=10, what="clicks reaching the native window again")
        check(d.focused_probe(), "the native window has the focus after the reminder")
    finally:
        app.stop()


def main(kinds=(Sway, Mutter), registered=CASES):
    only = sys.argv[1:]
    passed = failed = 0
    for kind in kinds:
        chosen = [fn for fn, desktops in registered if kind.name in desktops and
                  (not only or any(o in f"{kind.name}:{fn.__name__}" for o in only))]
        if not chosen:
            continue
        try:
            desktop = kind()
        except Exception:
            traceback.print_exc(file=sys.stdout)
            print(f"FAIL headless {kind.name} did not start", flush=True)
            failed += 1
            continue
        try:
            for fn in chosen:
                started = time.monotonic()
                name = f"{kind.name}: {fn.__name__}"
                try:
                    fn(desktop)
                    passed += 1
                    print(f"ok   {name} ({time.monotonic() - started:.1f}s)", flush=True)
                except Exception:
                    failed += 1
                    print(f"FAIL {name} ({time.monotonic() - started:.1f}s)", flush=True)
                    traceback.print_exc(file=sys.stdout)
        finally:
            desktop.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
