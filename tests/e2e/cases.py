#!/usr/bin/python3
"""End-to-end cases of the real program, run by run.sh inside its own X
session and session bus. A panel is played by a small StatusNotifierWatcher
on that bus; pages are reached through the test build's D-Bus interface."""

import http.server
import json
import os
import signal
import subprocess
import sys
import threading
import time
import traceback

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

DEFAULT_FILE = (
    '{\n  "species": "cat",\n  "name": "咪咪",\n  "intervalMin": 30,\n  "breakMin": 3,\n'
    '  "timing": "active",\n  "dismiss": "feed",\n  "size": "m",\n  "activity": "normal",\n'
    '  "sound": "remind",\n  "autoQuiet": true,\n  "strict": false\n}'
).encode()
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
    out = x("xprop", "-root", "_NET_ACTIVE_WINDOW")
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
        wait_for(lambda: has_owner(APP_ID) or self.proc.poll() is not None, what="the program on the bus")
        check(self.proc.poll() is None, f"the program ended at start: {self.log()}")
        if self.test_interface:
            wait_for(self._pet_ready, what="the overlay page")
        return self

    def log(self):
        with open(os.path.join(self.dir, "log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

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

    def sni(self):
        return wait_for(lambda: watcher.item_of(self.proc.pid), what="the tray to register")

    def sni_prop(self, name):
        return prop(self.sni(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name)

    def menu(self):
        _, (_, _, children) = call(self.sni(), MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])))
        return [(cid, props) for cid, props, _ in children]

    def click_menu(self, label):
        ids = [cid for cid, props in self.menu() if props.get("label") == label]
        check(len(ids) == 1, f"one menu entry {label}")
        call(self.sni(), MENU_PATH, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))

    def read_settings(self):
        with open(self.settings_path, "rb") as f:
            return f.read()


# --- cases -------------------------------------------------------------------

CASES = []


def case(fn):
    CASES.append(fn)
    return fn


shared = None


def shared_app():
    """One running program (ordinary start, tray registered) for the page and tray cases."""
    global shared
    if shared is None or shared.proc.poll() is not None:
        shared = App("shared", VALID_FILE).start()
        shared.sni()
        shared.record_events("pet")
    return shared


def fresh(name, settings_bytes=None, **kw):
    global shared
    if shared is not None:
        shared.stop()
        shared = None
    return App(name, settings_bytes, **kw)


@case
def first_run_writes_defaults_turns_autostart_on_and_opens_settings():
    app = fresh("first-run").start()
    try:
        equal(app.read_settings(), DEFAULT_FILE, "settings.json")
        with open(app.autostart_path) as f:
            entry = f.read()
        check(f'\nExec="{E2E_BIN}"\n' in entry, f"autostart Exec is the program itself: {entry}")
        app.wait_page("settings")
        visible, xid = app.windows()["settings"]
        check(visible, "the settings window is shown")
        equal(x("xdotool", "getwindowname", str(xid)).strip(), "Nappity 設定", "settings window title")
        geometry = x("xdotool", "getwindowgeometry", str(xid))
        check("460x720" in geometry, f"settings window 460 x 720: {geometry}")
        left = int(geometry.split("Position: ")[1].split(",")[0])
        check(abs(left - (1280 - 460) // 2) <= 12, f"centred across the screen: {geometry}")
        # Created hidden; its page fits it to the work area, then shows it.
        wait_for(lambda: app.windows()["pet"][0], what="the overlay shown by its page")
        app.sni()
        equal(app.sni_prop("Id"), "nappity-tray", "tray id")
    finally:
        app.stop()


@case
def ordinary_start_writes_nothing_and_opens_no_window():
    # A Wayland session still gets the X11 backend the overlay needs.
    app = fresh("valid-file", VALID_FILE, env={"WAYLAND_DISPLAY": "wayland-e2e", "XDG_SESSION_TYPE": "wayland"})
    before = os.stat(app.settings_path).st_mtime_ns
    app.start()
    try:
        app.sni()
        equal(app.invoke("pet", "get_settings")["ok"]["intervalMin"], 45, "settings in force")
        equal(app.read_settings(), VALID_FILE, "settings.json")
        equal(os.stat(app.settings_path).st_mtime_ns, before, "settings.json not rewritten")
        check(not os.path.exists(app.autostart_path), "autostart left alone")
        check("settings" not in app.windows(), "no settings window")
    finally:
        app.stop()


@case
def second_launch_ends_and_brings_the_settings_window_forward():
    app = fresh("second-launch", VALID_FILE).start()
    try:
        app.sni()
        second = app.launch()
        equal(second.wait(15), 0, "second launch exit status")
        app.wait_page("settings")
        _, xid = app.windows()["settings"]
        wait_for(lambda: active_window() == xid, what="the settings window to take the focus")

        # Minimized and behind: the same window comes back, focused.
        x("xdotool", "windowminimize", "--sync", str(xid))
        equal(app.launch().wait(15), 0, "third launch exit status")
        wait_for(lambda: active_window() == xid, what="the settings window to come back")
        equal(app.windows()["settings"][1], xid, "still the one settings window")
        equal(app.proc.poll(), None, "the first instance keeps running")
        equal(len(watcher.items) and len({s for _, s in watcher.items if s.startswith(
            f"org.kde.StatusNotifierItem-{second.pid}-")}), 0, "no second tray icon")
    finally:
        app.stop()


@case
def save_from_settings_reaches_the_overlay_cleaned():
    app = shared_app()
    app.ensure_settings()
    app.eval("pet", "window.__events.length = 0; return true")
    record = app.invoke("settings", "get_settings")["ok"]
    record["intervalMin"] = 0
    record["name"] = "小黑"
    reply = app.invoke("settings", "save_settings", {"settings": record})
    equal(reply["ok"]["intervalMin"], 1, "answer carries the cleaned interval")
    events = wait_for(lambda: app.events("pet"), what="settings-changed at the overlay")
    equal(events, [["settings-changed", reply["ok"]]], "events at the overlay")
    check(b'"intervalMin": 1,' in app.read_settings() and "小黑".encode() in app.read_settings(),
          "settings.json holds the saved record")


@case
def wrong_typed_save_is_rejected_and_changes_nothing():
    app = shared_app()
    app.eval("pet", "window.__events.length = 0; return true")
    before = app.read_settings()
    in_force = app.invoke("pet", "get_settings")["ok"]
    for args in ({"settings": {"intervalMin": "5"}}, {"settings": None}, {}, {"settings": {"strict": 1}}):
        reply = app.invoke("pet", "save_settings", args)
        check("err" in reply and reply["err"], f"rejected with an error text: {args} -> {reply}")
    time.sleep(0.3)
    equal(app.events("pet"), [], "no event")
    equal(app.read_settings(), before, "settings.json")
    equal(app.invoke("pet", "get_settings")["ok"], in_force, "settings in force")


@case
def hostile_strings_travel_as_data_never_as_code():
    app = shared_app()
    app.ensure_settings()
    app.eval("pet", "window.__events.length = 0; return true")
    hostile = "\"'); window.__pwned = 1; ('</script><script>window.__pwned = 2</script>\\u2028\u2028${1}`"
    app.eval("settings", f"window.__NAPPITY__.emit('tray-action', {json.dumps(hostile)}); return true")
    record = app.invoke("settings", "get_settings")["ok"]
    record["name"] = short = "\"');\\`${"  # names are cut to a few characters
    saved = app.invoke("settings", "save_settings", {"settings": record})["ok"]
    equal(saved["name"], short, "saved name")
    events = wait_for(lambda: len(app.events("pet")) >= 2 and app.events("pet"), what="both events")
    equal(events, [["tray-action", hostile], ["settings-changed", saved]], "events carry the strings unchanged")
    equal(app.eval("pet", "return window.__pwned === undefined"), True, "nothing ran")


@case
def only_the_permitted_windows_of_our_own_origin_can_invoke():
    app = shared_app()
    if "intruder" not in app.windows():
        call(APP_ID, TEST_PATH, TEST_IFACE, "OpenWindow", GLib.Variant("(ss)", ("intruder", "settings.html")))
    app.wait_page("intruder")
    for command in ("get_settings", "window_show", "autostart_is_enabled", "quit_app"):
        reply = app.invoke("intruder", command)
        check("err" in reply and "no access" in reply["err"], f"{command} refused: {reply}")
    app.eval("intruder", "window.__NAPPITY__.emit('tray-action', 'remind-now'); return true")
    app.eval("pet", "window.__events.length = 0; return true")

    # Messages the bridge cannot take: too large, not JSON, unknown command.
    big = app.invoke("pet", "save_settings", {"settings": {"name": "x" * (1024 * 1024 + 1)}})
    check("1 MiB" in big.get("err", ""), f"oversized message refused: {str(big)[:200]}")
    raw = app.eval("pet", "return JSON.parse(await window.webkit.messageHandlers.nappity.postMessage('{cmd'))")
    check("JSON" in raw.get("err", ""), f"invalid JSON refused: {raw}")
    equal(app.invoke("pet", "no_such_command"), {"err": "unknown command `no_such_command`"}, "unknown command")
    time.sleep(0.3)
    equal(app.events("pet"), [], "nothing reached the pages")
    check(app.proc.poll() is None, "still running")


class Recorder(http.server.BaseHTTPRequestHandler):
    paths = []

    def do_GET(self):
        Recorder.paths.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.end_headers()
        self.wfile.write(PNG)

    def log_message(self, *args):
        pass


PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201ffa1b5"
                    "4e0b0000000049454e44ae426082")


@case
def policy_blocks_inline_scripts_and_other_origins_but_not_data_images():
    app = shared_app()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    other = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        import base64
        data_url = "data:image/png;base64," + base64.b64encode(PNG).decode()
        got = app.eval("pet", f"""
          const load = (src) => new Promise((r) => {{
            const i = new Image(); i.onload = () => r("load"); i.onerror = () => r("error"); i.src = src; }});
          const s = document.createElement("script");
          s.textContent = "window.__inlineRan = true";
          document.head.appendChild(s);
          const page = await fetch("/index.html");
          const missing = await fetch("/no-such-file.js");
          return {{
            other: await load("{other}/cat.png"),
            data: await load("{data_url}"),
            inline: window.__inlineRan === true,
            policy: page.headers.get("content-security-policy"),
            type: page.headers.get("content-type"),
            missing: missing.status,
          }};""")
        equal(got["other"], "error", "another origin's image")
        equal(got["data"], "load", "data: image")
        equal(got["inline"], False, "inline script without a hash")
        check(got["policy"].startswith("default-src 'self'") and "'sha256-" in got["policy"],
              f"policy header with the page's hash: {got['policy']}")
        equal(got["type"], "text/html; charset=utf-8", "content type")
        equal(got["missing"], 404, "unknown path")

        # Navigation away from our pages is refused.
        app.eval("settings", f"location.href = '{other}/away'; return true")
        time.sleep(0.5)
        equal(app.eval("settings", "return location.href"), "nappity://app/settings.html", "settings page stays")
        equal(Recorder.paths, [], "nothing was fetched from the other origin")
    finally:
        server.shutdown()


@case
def both_windows_share_local_storage_and_broadcast_channels():
    app = shared_app()
    app.ensure_settings()
    app.eval("pet", """
      window.__heard = [];
      window.__channel = new BroadcastChannel("nappity");
      window.__channel.onmessage = (e) => window.__heard.push(e.data);
      return true;""")
    app.eval("settings", """
      localStorage.setItem("e2e.shared", "from settings");
      new BroadcastChannel("nappity").postMessage({ type: "tray-action", payload: "remind-now" });
      return true;""")
    equal(app.eval("pet", "return localStorage.getItem('e2e.shared')"), "from settings", "local storage")
    heard = wait_for(lambda: app.eval("pet", "return window.__heard"), what="the broadcast")
    equal(heard, [{"type": "tray-action", "payload": "remind-now"}], "broadcast channel")
    data_dir = os.path.join(app.home, ".local", "share", APP_ID)
    check(os.path.isdir(data_dir), "storage kept in the user's data folder")


@case
def overlay_window_operations_in_physical_pixels():
    app = shared_app()
    # The page fits and shows its window at start; let that finish first.
    wait_for(lambda: app.eval("pet", "return document.title").startswith("Nappity · "), what="the overlay page started")
    x("xdotool", "mousemove", "--sync", "300", "200")
    equal(app.invoke("pet", "window_cursor_position")["ok"], {"x": 300, "y": 200}, "cursor position")
    monitor = app.invoke("pet", "window_monitor_from_point", {"x": 300, "y": 200})["ok"]
    equal(monitor["workArea"], {"position": {"x": 0, "y": 0}, "size": {"width": 1280, "height": 800}}, "work area")
    equal(monitor["scaleFactor"], 1.0, "scale")
    equal(app.invoke("pet", "window_monitor_from_point", {"x": 5000, "y": 5000})["ok"], None, "no monitor there")
    equal(app.invoke("pet", "window_primary_monitor")["ok"]["size"], {"width": 1280, "height": 800}, "primary")
    for command, args in (("window_set_position", {"x": 40, "y": 30}), ("window_set_size", {"width": 500, "height": 300}),
                          ("window_show", {}), ("window_set_ignore_cursor_events", {"ignore": True})):
        equal(app.invoke("pet", command, args), {"ok": None}, command)
    _, xid = app.windows()["pet"]

    def placed():
        g = x("xwininfo", "-id", str(xid))
        return "Absolute upper-left X:  40" in g and "Absolute upper-left Y:  30" in g and \
            "Width: 500" in g and "Height: 300" in g and "Map State: IsViewable" in g
    try:
        wait_for(placed, what="the overlay at 40,30 500x300 and mapped", timeout=5)
    except AssertionError:
        raise AssertionError("overlay after the operations:\n" + x("xwininfo", "-id", str(xid)))
    props = x("xprop", "-id", str(xid), "_NET_WM_STATE")
    for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        check(state in props, f"{state} in {props}")
    # Window managers mark a window on every desktop one way or the other.
    desktop = x("xprop", "-id", str(xid), "_NET_WM_DESKTOP")
    check("_NET_WM_STATE_STICKY" in props or "4294967295" in desktop, f"on every desktop: {props} {desktop}")
    check(active_window() != xid, "showing the overlay does not take the focus")

    # Clicks pass through while the window ignores the cursor.
    def pointer_over_overlay():
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
        window = int(dict(line.split("=") for line in out.split()).get("WINDOW", "0"))
        if window in (0, xid):
            return window == xid
        return hex(xid) in x("xwininfo", "-children", "-id", str(window))
    x("xdotool", "mousemove", "--sync", "100", "100")
    time.sleep(0.2)
    check(not pointer_over_overlay(), "click-through: the pointer is not over the overlay")
    equal(app.invoke("pet", "window_set_ignore_cursor_events", {"ignore": False}), {"ok": None}, "take the pointer")
    x("xdotool", "mousemove", "--sync", "101", "101")
    wait_for(pointer_over_overlay, what="the overlay to take the pointer", timeout=5)

    equal(app.invoke("pet", "window_set_cursor_position", {"x": 10, "y": 20}), {"ok": None}, "set cursor")
    wait_for(lambda: app.invoke("pet", "window_cursor_position")["ok"] == {"x": 50, "y": 50},
             what="the cursor at the window's 10,20")
    bad = app.invoke("pet", "window_set_size", {"width": "500", "height": 300})
    check("width" in bad.get("err", ""), f"wrong-typed size refused: {bad}")


@case
def tray_properties_and_menu_as_a_panel_reads_them():
    app = shared_app()
    # GDBus checks every value against the introspection data it publishes.
    everything = call(app.sni(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                      GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)))[0]
    equal(sorted(everything), sorted(["Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap",
                                      "OverlayIconName", "AttentionIconName", "ToolTip", "ItemIsMenu", "Menu"]),
          "published properties")
    equal((everything["Category"], everything["Status"], everything["Menu"]),
          ("ApplicationStatus", "Active", MENU_PATH), "category, status, menu")
    equal(app.sni_prop("Id"), "nappity-tray", "Id")
    tooltip = app.sni_prop("ToolTip")[2]
    # The overlay page sends its countdown once a second from start.
    check(tooltip == "Nappity" or tooltip.startswith("Nappity · "), f"tooltip at start: {tooltip!r}")
    equal(app.sni_prop("ItemIsMenu"), False, "left click activates rather than opening the menu")
    (width, height, pixels), = app.sni_prop("IconPixmap")
    equal((width, height, len(pixels)), (64, 64, 64 * 64 * 4), "64 x 64 ARGB icon")
    check(pixels[0] == 0 and max(pixels[0::4]) == 255, "transparent corners and an opaque face")
    entries = [(p.get("type", "standard"), p.get("label"), p.get("enabled", True), p.get("toggle-type"),
                p.get("toggle-state")) for _, p in app.menu()]
    # The status line reads "--:--" until the overlay page sends its countdown.
    status = entries[0][1] or ""
    check(status == "距離下次休息：--:--" or status.startswith("距離下次休息：") and status[-3] == ":", f"status {status!r}")
    entries[0] = (entries[0][0], "距離下次休息：--:--") + entries[0][2:]
    equal(entries, [
        ("standard", "距離下次休息：--:--", False, None, None),
        ("separator", None, True, None, None),
        ("standard", "立刻提醒一次", True, None, None),
        ("standard", "暫停提醒（專注模式）", True, "checkmark", 0),
        ("standard", "設定…", True, None, None),
        ("separator", None, True, None, None),
        ("standard", "結束Nappity", True, None, None),
    ], "menu")


@case
def tray_menu_choices_reach_the_pages_as_tray_action():
    app = shared_app()
    app.eval("pet", "window.__events.length = 0; return true")
    app.click_menu("立刻提醒一次")
    app.click_menu("暫停提醒（專注模式）")
    app.click_menu("暫停提醒（專注模式）")
    app.click_menu("距離下次休息：--:--") if any(
        p.get("label") == "距離下次休息：--:--" for _, p in app.menu()) else None
    events = wait_for(lambda: len(app.events("pet")) >= 3 and app.events("pet"), what="three tray actions")
    time.sleep(0.2)
    equal(app.events("pet"), [["tray-action", "remind-now"], ["tray-action", "toggle-pause"],
                              ["tray-action", "toggle-pause"]], "tray actions")
    check(events, "events")
    equal(app.menu()[3][1].get("toggle-state"), 0, "the shell keeps no pause state of its own")


@case
def set_tray_status_changes_tooltip_status_line_and_check_mark():
    app = fresh("tray-status", VALID_FILE).start()
    try:
        app.sni()
        # The overlay page sends its own countdown every second; in the "pet"
        # window a page that sends none lets each call below stand.
        def quiet_page():
            try:
                app.eval("pet", "if (location.pathname !== '/float.html') location.replace('/float.html'); return null")
                return app.eval("pet", "return document.readyState === 'complete' && location.pathname")
            except Exception:
                return False
        wait_for(lambda: quiet_page() == "/float.html", what="a quiet page in the overlay window")
        time.sleep(1.2)
        for text, paused in (("12:34", False), ("已暫停", True), ("12:33", False)):
            equal(app.invoke("pet", "set_tray_status", {"text": text, "paused": paused}), {"ok": None}, "set_tray_status")
            equal(app.sni_prop("ToolTip")[2], f"Nappity · {text}", "tooltip")
            menu = app.menu()
            equal(menu[0][1].get("label"), f"距離下次休息：{text}", "status line")
            equal(menu[3][1].get("toggle-state"), 1 if paused else 0, "pause check mark")
        bad = app.invoke("pet", "set_tray_status", {"text": "x"})
        check("paused" in bad.get("err", ""), f"missing argument refused: {bad}")
        equal(app.sni_prop("ToolTip")[2], "Nappity · 12:33", "tooltip unchanged by a refused call")
    finally:
        app.stop()


@case
def tray_activate_opens_or_focuses_the_settings_window():
    app = fresh("activate", VALID_FILE).start()
    try:
        service = app.sni()
        check("settings" not in app.windows(), "no settings window yet")
        call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (5, 5)))
        app.wait_page("settings")
        _, xid = app.windows()["settings"]
        wait_for(lambda: active_window() == xid, what="the settings window focused")
        call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
             GLib.Variant("(ii)", (5, 5)))
        x("xdotool", "windowminimize", "--sync", str(xid))
        call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (5, 5)))
        wait_for(lambda: active_window() == xid, what="the same window back in front")
        equal([label for label in app.windows() if label == "settings"], ["settings"], "one settings window")

        # Closed by the user, it comes back new and centred.
        close_settings_by_keyboard(app, xid)
        app.click_menu("設定…")
        app.wait_page("settings")
        _, xid2 = app.windows()["settings"]
        geometry = x("xdotool", "getwindowgeometry", str(xid2))
        check("460x720" in geometry, f"new window in its start size: {geometry}")
        check(app.proc.poll() is None, "closing the settings window leaves the program running")

        # The user can make it larger, never smaller than 400 x 520.
        def size():
            return x("xdotool", "getwindowgeometry", str(xid2)).split("Geometry: ")[1].split()[0]
        x("xdotool", "windowsize", "--sync", str(xid2), "300", "300")
        wait_for(lambda: size() == "400x520", timeout=5, what=f"the smallest size, got {size()}")
        x("xdotool", "windowsize", "--sync", str(xid2), "900", "780")
        wait_for(lambda: size() == "900x780", timeout=5, what=f"the larger size, got {size()}")
    finally:
        app.stop()


@case
def tray_registers_when_a_watcher_appears_later():
    watcher.stop()
    try:
        app = fresh("late-watcher", VALID_FILE).start()
        try:
            time.sleep(0.5)
            check(watcher.item_of(app.proc.pid) is None, "not registered without a watcher")
            watcher.start()
            app.sni()
        finally:
            app.stop()
    finally:
        if not has_owner(WATCHER):
            watcher.start()


@case
def quit_app_from_the_settings_page_exits_zero():
    app = fresh("quit-app", VALID_FILE).start()
    try:
        equal(app.invoke("pet", "open_settings"), {"ok": None}, "open_settings")
        app.wait_page("settings")
        app.eval("settings", "setTimeout(() => window.__NAPPITY__.invoke('quit_app'), 50); return true")
        equal(app.proc.wait(15), 0, "exit status")
    finally:
        app.stop()


@case
def release_build_has_no_test_interface_and_quits_zero_from_the_menu():
    app = fresh("release", VALID_FILE, binary=RELEASE_BIN, test_interface=False).start()
    try:
        app.sni()
        xml = call(APP_ID, "/app/nappity/desktop", "org.freedesktop.DBus.Introspectable", "Introspect")[0]
        check('name="Test"' not in xml, f"no test object: {xml}")
        app.click_menu("結束Nappity")
        equal(app.proc.wait(15), 0, "exit status")
    finally:
        app.stop()


@case
def without_a_session_bus_a_lock_keeps_one_instance():
    env = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={WORK}/no-such-bus"}
    app = fresh("no-bus", VALID_FILE, env=env, test_interface=False)
    app.proc = app.launch()
    try:
        lock = os.path.join(app.runtime, f"{APP_ID}.lock")
        wait_for(lambda: os.path.exists(lock), what="the instance lock")
        time.sleep(1.0)
        check(app.proc.poll() is None, f"runs without a bus: {app.log()}")
        second = app.launch()
        equal(second.wait(15), 0, "second launch exit status")
        check("already running" in app.log(), "second launch says why it ends")
        check(app.proc.poll() is None, "the first instance keeps running")
    finally:
        app.stop()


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


def load_more_cases():
    """Further case files (cases_*.py beside this one) register with @case too."""
    import glob
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    sys.modules.setdefault("cases", sys.modules[__name__])
    for path in sorted(glob.glob(os.path.join(here, "cases_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if name in sys.modules:  # already imported by an earlier case file for its helpers
            continue
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        # Registered first, so a case file importing another's helpers does not register its cases twice.
        sys.modules[name] = module
        spec.loader.exec_module(module)


def main():
    load_more_cases()
    only = sys.argv[1:]
    watcher.start()
    passed = failed = 0
    for fn in CASES:
        if only and not any(o in fn.__name__ for o in only):
            continue
        started = time.monotonic()
        try:
            fn()
            passed += 1
            print(f"ok   {fn.__name__} ({time.monotonic() - started:.1f}s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {fn.__name__} ({time.monotonic() - started:.1f}s)", flush=True)
            traceback.print_exc(file=sys.stdout)
            if shared is not None:
                print("--- program log ---\n" + shared.log(), flush=True)
    if shared is not None:
        shared.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
