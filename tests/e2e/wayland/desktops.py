"""Headless Wayland desktops for the cases: sway (no X server at all), mutter
and GNOME Shell with the companion extension, each with a native probe window
filling the output beneath the overlay and a way to give it pointer and
keyboard input; and the program started on one of them."""

import json
import os
import re
import signal
import subprocess
import sys

from gi.repository import Gio, GLib

import harness
from desktop import read_image
from harness import DEFAULT_FILE, App, check, equal, wait_for

here = os.path.dirname(os.path.abspath(__file__))

WORK = os.environ["NAPPITY_E2E_WORK"]
RUN = os.path.join(WORK, "run")
# The output's size; the cases are written for the default, the bench sets others.
WIDTH, HEIGHT = (int(v) for v in os.environ.get("NAPPITY_WAYLAND_SCREEN", "1280x800").split("x"))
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

    def probe_has_pointer(self, x, y, since):
        """The probe has the pointer after a move to (x, y), by its round trip: there, or on it
        and seen moving since line `since`. (mutter's own moves go through the screen's corner,
        and right after a pointer lock it may report only that one.)"""
        at = self.probe.sync()
        if at is not None and abs(at[0] - x) <= 1 and abs(at[1] - y) <= 1:
            return True
        return at is not None and any(line != "leave" for line in self.probe.pointer_lines(since))

    def move_seen_by_probe(self, x, y, timeout=3, move=None):
        """Moves the pointer to (x, y) over the probe window (`move` to move it another way)
        and waits until the probe has it: a press sent now lands on it."""
        since = len(self.probe.lines())
        (move or self.move)(x, y)
        wait_for(lambda: self.probe_has_pointer(x, y, since), timeout=timeout,
                 what=lambda: f"the probe window to see the pointer at {x},{y}; its pointer lines since the move: "
                              f"{self.probe.pointer_lines(since)[-4:]}"
                              f" (its corner at {self.probe.origin()})")

    def move_from(self, at, x, y):
        """A hand's move from `at`, where the pointer is known to be, straight to (x, y)."""
        self.move(x, y)

    def click_reaches_probe(self, x, y):
        """A click at (x, y) lands on the probe window."""
        before = len(self.probe.clicks())
        # As a hand does: the pointer arrives, then presses. mutter looks for
        # the surface under the pointer on its next frame, so a press sent with
        # a jump across the output could still go where the pointer was: it
        # waits until the probe has the pointer.
        try:
            self.move_seen_by_probe(x, y)
        except AssertionError as e:
            print(e)
            return False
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

    def screenshot(self, name):
        """The output as sway composes it, through its screen copy: (width, height, rows of
        4-byte pixels, R G B and a pad byte); a PNG of it is left beside the logs as `name`.png."""
        png = os.path.join(WORK, f"{name}.png")
        subprocess.run(["grim", png], env=self.env, check=True, timeout=20)
        width, height, rgb = read_image(png)
        rows = []
        for y in range(height):
            row = bytearray(width * 4)
            src = rgb[y * width * 3:(y + 1) * width * 3]
            for c in range(3):
                row[c::4] = src[c::3]
            rows.append(bytes(row))
        return width, height, rows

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
        self._call(self.session, self.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (-1e4, -1e4)))
        self._call(self.session, self.SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(x), float(y))))

    def move_from(self, at, x, y):
        """A hand's move from a known place: straight there, not through the corner."""
        self._call(self.session, self.SESSION, "NotifyPointerMotionRelative",
                   GLib.Variant("(dd)", (float(x - at[0]), float(y - at[1]))))

    def _button(self, pressed):
        self._call(self.session, self.SESSION, "NotifyPointerButton", GLib.Variant("(ib)", (0x110, pressed)))

    def press(self):
        self._button(True)

    def release(self):
        self._button(False)

    def type(self, text):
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

    def __init__(self, desktop, name=None):
        self.path = os.path.join(WORK, f"probe-{name or desktop.name}.log")
        open(self.path, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "probe.py"), self.path], env=desktop.env)
        wait_for(lambda: "ready" in self.lines(), what="the probe window")

    def lines(self):
        with open(self.path) as f:
            # Whole lines only: the probe writes one at a time.
            return f.read().splitlines()

    def clicks(self):
        return [line for line in self.lines() if line.startswith("click ")]

    def sync(self):
        """Waits until the window has handled everything the compositor sent it so far; answers
        where the pointer is on the output, or None when it is not on the window."""
        synced = lambda: [line.split() for line in self.lines() if line.startswith("synced ")]  # noqa: E731
        before = len(synced())
        self.proc.send_signal(signal.SIGUSR1)
        wait_for(lambda: len(synced()) > before, what=lambda: f"the probe window's round trip; its last lines: {self.lines()[-4:]}")
        last, origin = synced()[-1], self.origin() or (0, 0)
        return None if last[2] == "out" else (int(last[2]) + origin[0], int(last[3]) + origin[1])

    def origin(self):
        """Where the window's surface lies on the output: maximized or full screen, its far
        corner is the output's. None before it was shown."""
        size = next((line.split() for line in reversed(self.lines()) if line.startswith("size ")), None)
        return size and (WIDTH - int(size[1]), HEIGHT - int(size[2]))

    def pointer_lines(self, since=0):
        return [line for line in self.lines()[since:] if line.split()[:1] in (["enter"], ["motion"], ["leave"])]

    def focus_changes(self, since):
        return [line for line in self.lines()[since:] if line.startswith("focus")]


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


def watch_page_pointer(app):
    """From now on the page keeps where its own pointer events last put the pointer: the
    overlay's surface had it there (the shell's reports may come from the desktop instead)."""
    app.eval("pet", """window.seenPointer = null;
      if (!window.seenPointerWatch) {
        window.seenPointerWatch = true;
        addEventListener("pointermove", (e) => { window.seenPointer = { x: e.clientX, y: e.clientY }; }, true);
      }
      return true""")


def watch_page_presses(app):
    """From now on the page keeps the pointer's presses, releases and leaves it is handed, with
    the element under them and when: a failed press says how far it got."""
    app.eval("pet", """window.pagePresses = [];
      if (!window.pagePressWatch) {
        window.pagePressWatch = true;
        for (const type of ["pointerdown", "pointerup", "pointerleave", "pointercancel", "blur"]) {
          addEventListener(type, (e) => window.pagePresses.push(
            [type, e.target && e.target.id, e.clientX, e.clientY, Math.round(performance.now())]), true);
        }
      }
      return true""")


def page_presses(app):
    return app.eval("pet", "return window.pagePresses")


def move_seen_by_page(d, app, x, y, move=None):
    """Moves the pointer to (x, y) over the overlay (`move` to move it another way) and waits
    until the overlay's page has seen it there: a press sent now goes where the pointer is."""
    watch_page_pointer(app)
    (move or d.move)(x, y)
    seen = lambda: app.eval("pet", "return window.seenPointer")  # noqa: E731
    wait_for(lambda: (lambda at: at and abs(at["x"] - x) <= 1 and abs(at["y"] - y) <= 1)(seen()), timeout=5,
             what=lambda: f"the overlay's page to see the pointer at {x},{y}; it last saw it at {seen()}")


def hand_on_hold_button(d, app, at, dx=0):
    """Moves the pointer from `at` ([x, y] in the page, kept up to date) onto the card's hold
    button where it is drawn, as a hand does, until the page has seen it there by its own
    events and by the cursor feed, and the button lies under it: a card still on its way after
    the pet is followed. The page's output starts at `dx` on the layout."""
    def there():
        spot = app.eval("pet", """const r = document.getElementById("hold").getBoundingClientRect();
          return r.width > 0 && [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        check(spot, "the hold button is on the card")
        if spot != at:
            move_seen_by_page(d, app, *spot, move=lambda x, y: d.move_from((at[0] + dx, at[1]), x + dx, y))
            at[:] = spot
        return app.eval("pet", f"""const e = document.elementFromPoint({at[0]}, {at[1]}), c = nappity.cursor();
          return !!e && !!e.closest("#hold") && !!c && Math.abs(c.x - {at[0]}) <= 1 && Math.abs(c.y - {at[1]}) <= 1;""")
    wait_for(there, timeout=10,
             what=lambda: f"the pointer to rest on the hold button with the page's cursor there: pointer at {at}, "
                          f"the page's cursor at {app.eval('pet', 'return nappity.cursor()')}")
    return {"x": at[0], "y": at[1]}


def status(app):
    return app.invoke("pet", "system_status")["ok"]


def lines_before_click(d, since, x=200, y=200):
    """Clicks the native window at (x, y) and answers the probe's lines from `since` up to that
    click: input is delivered in order, so whatever came before the click has arrived by then."""
    check(d.click_reaches_probe(x, y), f"a click at {x},{y} reached the native window")
    lines = d.probe.lines()[since:]
    return lines[:max(i for i, line in enumerate(lines) if line.startswith("click "))]


def keys_reach_probe(d, key):
    """The probe has the keyboard focus: a typed key reaches it."""
    return d.type(key) or f"key {key}" in d.probe.lines()


UUID = "companion@nappity.app"
EXTENSION = os.path.join(here, "extension")
# The name the extension itself declares (the program's side is checked against it).
COMPANION = re.search(r"^var BUS_NAME = '([^']+)';", harness.source_file("gnome-extension/companion.js"), re.M)[1]


class GnomeShell(Mutter):
    """GNOME Shell on mutter: input through the same remote desktop interface."""

    name = "gnome-shell"
    command = "gnome-shell"
    desktop = "GNOME"

    def prepare(self, env):
        # The extension for this user, turned on before the shell reads its settings.
        # Linked as the package links it: the layout for this GNOME Shell.
        subprocess.run([os.path.join(here, "gnome-extension-link"), EXTENSION,
                        os.path.join(env["HOME"], ".local", "share", "gnome-shell", "extensions")],
                       env=env, check=True, timeout=30)
        env = {**env, "GSETTINGS_BACKEND": "keyfile"}
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", f"['{UUID}']"],
                       env=env, check=True, timeout=20)
        # The pointer is put in the top-left corner before each move: no overview there.
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-hot-corners", "false"],
                       env=env, check=True, timeout=20)
        # The shell asks logind on the system bus: a private bus with nobody on it
        # stands in for the machine's (which a container may not have).
        socket = os.path.join(RUN, "system_bus")
        self.system_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address", f"unix:path={socket}"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(socket), what="the stand-in system bus")
        return {**env, "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={os.path.join(RUN, 'system_bus')}"}

    def __init__(self):
        os.makedirs(RUN, mode=0o700, exist_ok=True)
        self.system_bus = None
        try:
            super().__init__()
            wait_for(lambda: harness.has_owner(COMPANION), timeout=20, what="the companion extension on the bus")
        except BaseException:
            for proc in (getattr(self, "proc", None), self.system_bus):
                if proc:
                    proc.kill()
                    proc.wait()
            raise

    def screenshot(self, name):
        """The screen as the user sees it, top bar and all, as (width, height, rgb bytes)."""
        # The shell takes screenshots for its own screenshot tool: the suite plays it.
        harness.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     GLib.Variant("(su)", ("org.gnome.Screenshot", 4)))
        path = os.path.join(WORK, f"{name}.png")
        ok, used = harness.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                "org.gnome.Shell.Screenshot", "Screenshot", GLib.Variant("(bbs)", (False, False, path)))
        check(ok, f"a screenshot of GNOME Shell ({used})")
        return read_image(used)

    def settle(self):
        # The shell starts in the overview, which takes the clicks: Escape leaves it.
        for down in (True, False):
            self._call(self.session, self.SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xFF1B, down)))

    def stop(self):
        try:
            super().stop()
        finally:
            self.system_bus.terminate()
            self.system_bus.wait(10)


NOTICES_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""


class NoticeServer:
    """The desktop's notification server, played on the session bus: it keeps what it is asked to
    show and clicks the buttons as a user would."""

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"

    def __init__(self):
        self.shown = {}  # id → (summary, body, actions)
        self.closed = []
        self.next_id = 1
        info = Gio.DBusNodeInfo.new_for_xml(NOTICES_XML)
        self.object_id = harness.bus.register_object(self.PATH, info.interfaces[0], self._call, None, None)
        harness.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     GLib.Variant("(su)", (self.NAME, 4)))

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            _app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
            nid = replaces or self.next_id
            self.next_id += not replaces
            self.shown[nid] = (summary, body, actions)
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            nid = params.unpack()[0]
            self.closed.append(nid)
            self.shown.pop(nid, None)
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "nappity", "1", "1.2")))

    def click(self, nid, action):
        harness.bus.emit_signal(None, self.PATH, self.NAME, "ActionInvoked", GLib.Variant("(us)", (nid, action)))
        harness.bus.emit_signal(None, self.PATH, self.NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        self.shown.pop(nid, None)

    def stop(self):
        harness.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                     GLib.Variant("(s)", (self.NAME,)))
        harness.bus.unregister_object(self.object_id)
