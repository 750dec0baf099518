"""The real program in the private X session run.sh provides, and the session bus
around it: starting and stopping it, its D-Bus test interface, a panel played by a
small StatusNotifierWatcher, and waits for conditions. Used by the cases, the soak,
the shell bench, the screenshots and the Wayland suite."""

import json
import os
import re
import signal
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

E2E_BIN = os.environ["NAPPITY_E2E_BIN"]
RELEASE_BIN = os.environ["NAPPITY_BIN"]
WORK = os.environ["NAPPITY_E2E_WORK"]
APP_ID = "app.nappity.desktop"
TEST_PATH = "/app/nappity/desktop/Test"
TEST_IFACE = "app.nappity.Test"
WATCHER = "org.kde.StatusNotifierWatcher"
MENU_PATH = "/StatusNotifierItem/Menu"

# The source tree's files the cases read their facts from (the Wayland suite runs on copies).
SOURCES = os.environ.get("NAPPITY_E2E_SOURCES") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")


def source_file(path, mode="r"):
    with open(os.path.join(SOURCES, path), mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        return f.read()


# The file a first run writes, byte for byte.
DEFAULT_FILE = source_file("src/settings/default_settings.json", "rb")
# How long the card's hold button must be held.
HOLD_SECONDS = json.loads(source_file("web/src/break/hold.json"))["seconds"]
CATALOGS = {lang: json.loads(source_file(f"web/src/i18n/{lang}.json")) for lang in ("zh-Hant", "en")}


def _js_string(v):
    # As the page's String(v) writes a number: 2, not 2.0.
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def ui_text(key, lang="zh-Hant", **args):
    """A text of the interface as the page and the shell show it: the catalog's text with its
    {name} placeholders filled from `args` and the hold time; one left without a value stays."""
    values = {"holdSecs": HOLD_SECONDS, **args}
    return re.sub(r"\{(\w+)\}", lambda m: _js_string(values[m[1]]) if m[1] in values else m[0], CATALOGS[lang][key])


def page_text(key, lang="zh-Hant", **args):
    """ui_text as an element's textContent reads it: a line feed is a <br> there, which reads as nothing."""
    return ui_text(key, lang, **args).replace("\n", "")


VALID_FILE = DEFAULT_FILE.replace(b'"intervalMin": 30', b'"intervalMin": 45').replace(b'"cat"', b'"dog"')

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
ctx = GLib.MainContext.default()


def pump():
    while ctx.iteration(False):
        pass


def wait_for(cond, timeout=15.0, what="condition"):
    end = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            value = cond()
        except GLib.Error as e:
            # A page call can fail now and then while the web view is busy;
            # it counts as "not yet", and the last such error is reported.
            value, last_error = None, e
        if value:
            return value
        if time.monotonic() > end:
            # `what` may be a function, to say what was seen when it failed.
            if callable(what):
                what = what()
            raise AssertionError(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(0.05)


def call(dest, path, iface, method, params=None, timeout=15000):
    reply = bus.call_sync(dest, path, iface, method, params, None, Gio.DBusCallFlags.NONE, timeout, None)
    return reply.unpack() if reply is not None else None


def has_owner(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)))[0]


def prop(dest, path, iface, name):
    return call(dest, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, name)))[0]


def check(cond, message):
    if not cond:
        raise AssertionError(message)


def equal(got, want, what):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


def x(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def active_window():
    """The window with the focus; 0 for none, also before the window manager first sets it."""
    out = x("xprop", "-root", "_NET_ACTIVE_WINDOW")
    if "#" not in out:
        return 0
    return int(out.split("#")[1].split(",")[0].strip(), 16)


# --- a panel: the StatusNotifierWatcher ------------------------------------

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


class Watcher:
    def __init__(self):
        self.items = []  # (sender, service)
        self.object_id = 0

    def start(self):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.object_id = bus.register_object("/StatusNotifierWatcher", info.interfaces[0], self._call, self._get,
                                             None)
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             GLib.Variant("(su)", (WATCHER, 4)))

    @property
    def running(self):
        return self.object_id != 0

    def stop(self):
        if has_owner(WATCHER):
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                 GLib.Variant("(s)", (WATCHER,)))
        if self.object_id:
            bus.unregister_object(self.object_id)
            self.object_id = 0

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def item_of(self, pid):
        for sender, service in self.items:
            if service.startswith(f"org.kde.StatusNotifierItem-{pid}-"):
                return service
        return None


watcher = Watcher()


# --- the program -------------------------------------------------------------

class App:
    count = 0
    marks = 0

    def __init__(self, name, settings_bytes=None, binary=E2E_BIN, env=None, test_interface=True):
        App.count += 1
        self.dir = os.path.join(WORK, f"{App.count:02d}-{name}")
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.settings_path = os.path.join(self.home, ".config", APP_ID, "settings.json")
        self.autostart_path = os.path.join(self.home, ".config", "autostart", "nappity.desktop")
        if settings_bytes is not None:
            os.makedirs(os.path.dirname(self.settings_path))
            with open(self.settings_path, "wb") as f:
                f.write(settings_bytes)
        self.binary = binary
        # The original texts unless a case asks for another locale.
        base = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        self.env = {**base, "LANG": "zh_TW.UTF-8", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, **(env or {})}
        self.test_interface = test_interface
        self.proc = None

    def launch(self):
        log = open(os.path.join(self.dir, "log"), "ab")
        return subprocess.Popen([self.binary], env=self.env, stdout=log, stderr=log, cwd=self.dir)

    def start(self):
        wait_for(lambda: not has_owner(APP_ID), what="the previous instance to leave the bus")
        self.proc = self.launch()
        return self.attach()

    def attach(self):
        """Waits for the program already launched to be on the bus with its overlay page loaded."""
        wait_for(lambda: has_owner(APP_ID) or self.proc.poll() is not None, what="the program on the bus")
        check(self.proc.poll() is None, f"the program ended at start: {self.log()}")
        if self.test_interface:
            wait_for(self._pet_ready, what="the overlay page")
        return self

    def log(self, tail=2000):
        """The program's output: its last `tail` characters, or all of it with tail=None."""
        with open(os.path.join(self.dir, "log"), "rb") as f:
            text = f.read().decode(errors="replace")
        return text if tail is None else text[-tail:]

    def _pet_ready(self):
        try:
            return self.eval("pet", """return location.href.startsWith("nappity://app/") &&
                   document.readyState === "complete" && !!window.__NAPPITY__""")
        except GLib.Error:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def windows(self):
        return {label: (visible, xid) for label, visible, xid in
                call(APP_ID, TEST_PATH, TEST_IFACE, "Windows")[0]}

    def eval(self, label, body):
        script = f"return JSON.stringify(await (async () => {{ {body} }})());"
        out = json.loads(call(APP_ID, TEST_PATH, TEST_IFACE, "Eval", GLib.Variant("(ss)", (label, script)))[0])
        return json.loads(out) if isinstance(out, str) else out

    def wait_page(self, label):
        wait_for(lambda: label in self.windows(), what=f"window {label}")
        # The blank document before the first load is "complete" too.
        wait_for(lambda: self.eval(label, """return location.href.startsWith("nappity://app/") &&
                   document.readyState === "complete" && !!window.__NAPPITY__"""), what=f"page of {label}")

    def ensure_settings(self):
        if "settings" not in self.windows():
            equal(self.invoke("pet", "open_settings"), {"ok": None}, "open_settings")
        self.wait_page("settings")

    def invoke(self, label, command, args=None):
        return self.eval(label, f"""
          try {{ return {{ ok: await window.__NAPPITY__.invoke({json.dumps(command)}, {json.dumps(args or {})}) }}; }}
          catch (e) {{ return {{ err: typeof e === "string" ? e : "not a string: " + String(e) }}; }}""")

    def record_events(self, label):
        self.eval(label, """
          window.__events = [];
          for (const n of ["settings-changed", "tray-action"])
            window.__NAPPITY__.listen(n, (p) => window.__events.push([n, p]));
          return true;""")

    def events(self, label):
        return self.eval(label, "return window.__events")

    def settled(self, label="pet"):
        """Waits until the page has everything the shell sent it so far: a marker event sent
        through the shell now reaches the page after all events dispatched before it."""
        App.marks += 1
        mark = App.marks
        self.eval(label, f"""
          if (!window.__marks) {{
            window.__marks = [];
            window.__NAPPITY__.listen("e2e-mark", (m) => window.__marks.push(m));
          }}
          window.__NAPPITY__.emit("e2e-mark", {mark});
          return true;""")
        wait_for(lambda: mark in self.eval(label, "return window.__marks"), what=f"marker {mark} back at {label}")

    def tray_exported(self):
        """The bus name of the program's tray item, once it owns one."""
        names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
        return next((n for n in names if n.startswith(f"org.kde.StatusNotifierItem-{self.proc.pid}-")), None)

    def sni(self):
        return wait_for(lambda: watcher.item_of(self.proc.pid), what="the tray to register")

    def sni_prop(self, name):
        return prop(self.sni(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name)

    def menu(self):
        _, (_, _, children) = call(self.sni(), MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])))
        return [(cid, props) for cid, props, _ in children]

    def click_menu(self, label):
        """Clicks the entry with this label; a label ending in "…" is matched by its start."""
        same = (lambda l: l.startswith(label[:-1])) if label.endswith("…") else (lambda l: l == label)
        ids = [cid for cid, props in self.menu() if same(str(props.get("label", "")))]
        check(len(ids) == 1, f"one menu entry {label}")
        call(self.sni(), MENU_PATH, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))

    def read_settings(self):
        with open(self.settings_path, "rb") as f:
            return f.read()


def settings_bytes(**changes):
    """A settings file: the defaults with a one-minute interval and break, and the given changes."""
    base = dict(json.loads(DEFAULT_FILE), intervalMin=1, breakMin=1)
    return json.dumps(dict(base, **changes), ensure_ascii=False, indent=2).encode()


def close_settings_by_keyboard(app, xid):
    """Alt+F4 on the settings window. A key press that lands while the window
    manager is still busy is lost; a person would press again."""
    for attempt in range(3):
        # not checked: the window may close from the press before
        subprocess.run(["xdotool", "windowactivate", "--sync", str(xid), "key", "--clearmodifiers", "alt+F4"],
                       capture_output=True)
        try:
            wait_for(lambda: "settings" not in app.windows(), timeout=5, what="the settings window to close")
            return
        except AssertionError:
            if attempt == 2:
                raise
