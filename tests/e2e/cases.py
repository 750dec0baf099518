"""End-to-end cases of the real program: start-up, the single instance, the
bridge between pages and shell, the windows' operations and the tray as a
panel reads it. run.sh runs them with pytest inside its own X session."""

import base64
import http.server
import json
import os
import subprocess
import threading
import time

from gi.repository import Gio, GLib

from desktop import pointer_over
from harness import (APP_ID, DEFAULT_FILE, E2E_BIN, MENU_PATH, RELEASE_BIN, TEST_IFACE, TEST_PATH, VALID_FILE, WORK, bus,
                     active_window, call, check, close_settings_by_keyboard, equal, ui_text, wait_for, watcher, x)


def test_first_run_writes_defaults_turns_autostart_on_and_opens_settings(launch):
    app = launch("first-run").start()
    equal(app.read_settings(), DEFAULT_FILE, "settings.json")
    with open(app.autostart_path) as f:
        entry = f.read()
    check(f'\nExec="{E2E_BIN}"\n' in entry, f"autostart Exec is the program itself: {entry}")
    app.wait_page("settings")
    visible, xid = app.windows()["settings"]
    check(visible, "the settings window is shown")
    equal(x("xdotool", "getwindowname", str(xid)).strip(), ui_text("window.settings"), "settings window title")
    geometry = x("xdotool", "getwindowgeometry", str(xid))
    check("460x720" in geometry, f"settings window 460 x 720: {geometry}")
    left = int(geometry.split("Position: ")[1].split(",")[0])
    check(abs(left - (1280 - 460) // 2) <= 12, f"centred across the screen: {geometry}")
    # Created hidden; its page fits it to the work area, then shows it.
    wait_for(lambda: app.windows()["pet"][0], what="the overlay shown by its page")
    app.sni()
    equal(app.sni_prop("Id"), "nappity-tray", "tray id")


def test_ordinary_start_writes_nothing_and_opens_no_window(launch):
    # A Wayland session still gets the X11 backend the overlay needs.
    app = launch("valid-file", VALID_FILE, env={"WAYLAND_DISPLAY": "wayland-e2e", "XDG_SESSION_TYPE": "wayland"})
    before = os.stat(app.settings_path).st_mtime_ns
    app.start()
    app.sni()
    equal(app.invoke("pet", "get_settings")["ok"]["intervalMin"], 45, "settings in force")
    equal(app.read_settings(), VALID_FILE, "settings.json")
    equal(os.stat(app.settings_path).st_mtime_ns, before, "settings.json not rewritten")
    check(not os.path.exists(app.autostart_path), "autostart left alone")
    check("settings" not in app.windows(), "no settings window")


def test_second_launch_ends_and_brings_the_settings_window_forward(launch):
    app = launch("second-launch", VALID_FILE).start()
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


def test_save_from_settings_reaches_the_overlay_cleaned(app):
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


def test_wrong_typed_save_is_rejected_and_changes_nothing(app):
    app.eval("pet", "window.__events.length = 0; return true")
    before = app.read_settings()
    in_force = app.invoke("pet", "get_settings")["ok"]
    for args in ({"settings": {"intervalMin": "5"}}, {"settings": None}, {}, {"settings": {"strict": 1}}):
        reply = app.invoke("pet", "save_settings", args)
        check("err" in reply and reply["err"], f"rejected with an error text: {args} -> {reply}")
    app.settled()
    equal(app.events("pet"), [], "no event")
    equal(app.read_settings(), before, "settings.json")
    equal(app.invoke("pet", "get_settings")["ok"], in_force, "settings in force")


def test_hostile_strings_travel_as_data_never_as_code(app):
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


def test_only_the_permitted_windows_of_our_own_origin_can_invoke(app):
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
    app.settled()
    equal(app.events("pet"), [], "nothing reached the pages")
    check(app.proc.poll() is None, "still running")


REFUSED = "a page tried to leave for another address; refused"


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


def test_policy_blocks_inline_scripts_and_other_origins_but_not_data_images(app):
    app.ensure_settings()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    other = f"http://127.0.0.1:{server.server_address[1]}"
    try:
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
        refusals = app.log(None).count(REFUSED)
        app.eval("settings", f"location.href = '{other}/away'; return true")
        wait_for(lambda: app.log(None).count(REFUSED) > refusals, timeout=5,
                 what=lambda: f"the shell's word that it refused the navigation; its log: {app.log()[-600:]!r}")
        equal(app.eval("settings", "return location.href"), "nappity://app/settings.html", "settings page stays")
        equal(Recorder.paths, [], "nothing was fetched from the other origin")
    finally:
        server.shutdown()


def test_both_windows_share_local_storage_and_broadcast_channels(app):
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


def test_overlay_window_operations_in_physical_pixels(app):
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
    x("xdotool", "mousemove", "--sync", "100", "100")
    wait_for(lambda: not pointer_over(xid), timeout=5, what="click-through: the pointer not over the overlay")
    equal(app.invoke("pet", "window_set_ignore_cursor_events", {"ignore": False}), {"ok": None}, "take the pointer")
    x("xdotool", "mousemove", "--sync", "101", "101")
    wait_for(lambda: pointer_over(xid), what="the overlay to take the pointer", timeout=5)

    equal(app.invoke("pet", "window_set_cursor_position", {"x": 10, "y": 20}), {"ok": None}, "set cursor")
    wait_for(lambda: app.invoke("pet", "window_cursor_position")["ok"] == {"x": 50, "y": 50},
             what="the cursor at the window's 10,20")
    bad = app.invoke("pet", "window_set_size", {"width": "500", "height": 300})
    check("width" in bad.get("err", ""), f"wrong-typed size refused: {bad}")


def test_tray_properties_and_menu_as_a_panel_reads_them(app):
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
    unknown = ui_text("tray.status", time="--:--")
    check(status == unknown or status.startswith(ui_text("tray.status", time="")) and status[-3] == ":", f"status {status!r}")
    entries[0] = (entries[0][0], unknown) + entries[0][2:]
    equal(entries, [
        ("standard", unknown, False, None, None),
        ("separator", None, True, None, None),
        ("standard", ui_text("action.remind_now"), True, None, None),
        ("standard", ui_text("tray.pause"), True, "checkmark", 0),
        ("standard", ui_text("tray.settings"), True, None, None),
        ("separator", None, True, None, None),
        ("standard", ui_text("action.quit"), True, None, None),
    ], "menu")


def test_tray_menu_choices_reach_the_pages_as_tray_action(app):
    app.eval("pet", "window.__events.length = 0; return true")
    app.click_menu(ui_text("action.remind_now"))
    app.click_menu(ui_text("tray.pause"))
    app.click_menu(ui_text("tray.pause"))
    # The status line, whatever countdown it shows by now: a click on it is no action.
    app.click_menu(ui_text("tray.status", time="…"))
    events = wait_for(lambda: len(app.events("pet")) >= 3 and app.events("pet"), what="three tray actions")
    app.settled()
    equal(app.events("pet"), [["tray-action", "remind-now"], ["tray-action", "toggle-pause"],
                              ["tray-action", "toggle-pause"]], "tray actions")
    check(events, "events")
    equal(app.menu()[3][1].get("toggle-state"), 0, "the shell keeps no pause state of its own")


def test_set_tray_status_changes_tooltip_status_line_and_check_mark(launch):
    app = launch("tray-status", VALID_FILE).start()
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
    # A countdown the overlay page sent just before it went came over the same bridge as this call, and
    # the shell answers in order: once this answer is back, no older countdown is left on its way.
    check("ok" in app.invoke("pet", "get_settings"), "a call through the quiet page's bridge")
    for text, paused in (("12:34", False), (ui_text("status.paused"), True), ("12:33", False)):
        equal(app.invoke("pet", "set_tray_status", {"text": text, "paused": paused}), {"ok": None}, "set_tray_status")
        equal(app.sni_prop("ToolTip")[2], f"Nappity · {text}", "tooltip")
        menu = app.menu()
        equal(menu[0][1].get("label"), ui_text("tray.status", time=text), "status line")
        equal(menu[3][1].get("toggle-state"), 1 if paused else 0, "pause check mark")
    # The same text again tells the panel nothing new: no signal until it changes.
    tips = []
    sub = bus.signal_subscribe(app.sni(), "org.kde.StatusNotifierItem", "NewToolTip", "/StatusNotifierItem", None,
                               Gio.DBusSignalFlags.NONE, lambda *a: tips.append(a), None)
    try:
        for text in ("12:33", "12:33", "12:32"):
            app.invoke("pet", "set_tray_status", {"text": text, "paused": False})
        wait_for(lambda: tips, what="the changed tooltip's signal")
        app.settled()
        equal(len(tips), 1, "NewToolTip signals for one change")
    finally:
        bus.signal_unsubscribe(sub)
    bad = app.invoke("pet", "set_tray_status", {"text": "x"})
    check("paused" in bad.get("err", ""), f"missing argument refused: {bad}")
    equal(app.sni_prop("ToolTip")[2], "Nappity · 12:32", "tooltip unchanged by a refused call")


def test_tray_activate_opens_or_focuses_the_settings_window(launch):
    app = launch("activate", VALID_FILE).start()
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
    app.click_menu(ui_text("tray.settings"))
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


def test_tray_registers_when_a_watcher_appears_later(launch):
    watcher.stop()  # the panel fixture brings it back if this case fails
    app = launch("late-watcher", VALID_FILE).start()
    # The tray item is on the bus: it would have registered with a watcher by now.
    wait_for(app.tray_exported, what="the tray item's bus name")
    check(watcher.item_of(app.proc.pid) is None, "not registered without a watcher")
    watcher.start()
    app.sni()


def test_quit_app_from_the_settings_page_exits_zero(launch):
    app = launch("quit-app", VALID_FILE).start()
    equal(app.invoke("pet", "open_settings"), {"ok": None}, "open_settings")
    app.wait_page("settings")
    app.eval("settings", "setTimeout(() => window.__NAPPITY__.invoke('quit_app'), 50); return true")
    equal(app.proc.wait(15), 0, "exit status")


def test_release_build_has_no_test_interface_and_quits_zero_from_the_menu(launch):
    app = launch("release", VALID_FILE, binary=RELEASE_BIN, test_interface=False).start()
    app.sni()
    xml = call(APP_ID, "/app/nappity/desktop", "org.freedesktop.DBus.Introspectable", "Introspect")[0]
    check('name="Test"' not in xml, f"no test object: {xml}")
    app.click_menu(ui_text("action.quit"))
    equal(app.proc.wait(15), 0, "exit status")


def test_without_a_session_bus_a_lock_keeps_one_instance(launch):
    env = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={WORK}/no-such-bus"}
    app = launch("no-bus", VALID_FILE, env=env, test_interface=False)
    app.proc = app.launch()
    lock = os.path.join(app.runtime, f"{APP_ID}.lock")
    wait_for(lambda: os.path.exists(lock), what="the instance lock")
    # Its overlay page has run far enough to show the window.
    wait_for(lambda: "Map State: IsViewable" in subprocess.run(["xwininfo", "-name", "Nappity"], capture_output=True,
                                                               text=True).stdout, what="the overlay on screen")
    check(app.proc.poll() is None, f"runs without a bus: {app.log()}")
    second = app.launch()
    equal(second.wait(15), 0, "second launch exit status")
    check("already running" in app.log(), "second launch says why it ends")
    check(app.proc.poll() is None, "the first instance keeps running")
