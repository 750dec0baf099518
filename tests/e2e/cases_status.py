"""System status as the overlay page reads it: idle time from real input,
full screen from a real window under the window manager."""

import os
import subprocess
import time

from gi.repository import Gio, GLib

from desktop import mouse
from harness import WORK, active_window, bus, call, check, equal, has_owner, settings_bytes, wait_for, x

# A plain GTK window that another program would show, steered line by line.
WINDOW_SCRIPT = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
win = Gtk.Window(title=sys.argv[1])
win.set_default_size(400, 300)
win.show_all()
width, height = int(sys.argv[2]), int(sys.argv[3])
def cover():
    win.move(0, 0)
    win.resize(width, height)
    return False
def command(fd, cond):
    line = sys.stdin.readline().strip()
    if line == "fullscreen":
        win.fullscreen()
    elif line == "window":
        win.unfullscreen()
        win.set_decorated(True)
        win.resize(400, 300)
    elif line == "borderless":
        win.unfullscreen()
        win.set_decorated(False)
        cover()
        # The window manager may put the frame it just took off back in place
        # after the move: cover the screen again once it settled.
        GLib.timeout_add(300, cover)
    elif line == "maximized":
        win.set_decorated(False)
        win.maximize()
    else:
        Gtk.main_quit()
        return False
    return True
GLib.io_add_watch(0, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
Gtk.main()
'''


def status(app):
    got = app.invoke("pet", "system_status")
    check("ok" in got, f"system_status answers: {got}")
    equal(list(got["ok"]), ["idleSecs", "fullscreen", "inCall", "doNotDisturb", "idleRoute"], "keys in order")
    return got["ok"]


IDLE_WINDOW = 1.3


def test_system_status_idle_time_follows_real_input(app):
    x("xdotool", "mousemove", "200", "200")
    first = status(app)
    check(isinstance(first["idleSecs"], float) and 0 <= first["idleSecs"] < 1.0,
          f"just moved the mouse: {first}")
    # Idle time is time: only waiting shows it grow.
    time.sleep(IDLE_WINDOW)
    later = status(app)["idleSecs"]
    check(later >= 1.2, f"idle grows while nobody touches anything: {later}")
    x("xdotool", "mousemove", "300", "300")
    check(status(app)["idleSecs"] < 1.0, "input resets it")
    equal(first["inCall"], False, "no microphone or camera is held here")
    equal(first["idleRoute"], "MIT-SCREEN-SAVER", "the idle route of an X session")
    equal(first["doNotDisturb"], False, "no notification server says do not disturb")


def test_system_status_fullscreen_follows_the_active_window(app):
    width, height = (int(v) for v in x("xdotool", "getdisplaygeometry").split())
    script = os.path.join(WORK, "status-window.py")
    with open(script, "w") as f:
        f.write(WINDOW_SCRIPT)
    title = f"status-probe-window-{time.monotonic_ns()}"
    helper = subprocess.Popen(["/usr/bin/python3", script, title, str(width), str(height)],
                              stdin=subprocess.PIPE, text=True)
    try:
        xid = int(wait_for(lambda: subprocess.run(["xdotool", "search", "--name", title], capture_output=True,
                                                  text=True).stdout.split() or None,
                           what="the other program's window")[0])
        wait_for(lambda: active_window() == xid, what="the other window in front")
        equal(status(app)["fullscreen"], False, "an ordinary window")

        def covers():
            return x("xdotool", "getwindowgeometry", str(xid)).split("Geometry: ")[1].split()[0] == f"{width}x{height}"

        def cover_again():
            # Openbox sometimes keeps the size from before when the resize comes while the
            # last one is still under way: the window is sized from outside until it covers.
            if not covers():
                subprocess.run(["xdotool", "windowmove", str(xid), "0", "0", "windowsize", str(xid),
                                str(width), str(height)], capture_output=True)
            return True

        def turns(command, want, nudge=lambda: True):
            helper.stdin.write(command + "\n")
            helper.stdin.flush()
            wait_for(lambda: nudge() and status(app)["fullscreen"] == want, timeout=10,
                     what=lambda: f"fullscreen {want} after {command} "
                                  f"({x('xprop', '-id', str(xid), '_NET_WM_STATE', '_NET_FRAME_EXTENTS').strip()}; "
                                  f"{x('xwininfo', '-id', str(xid)).split('Absolute upper-left X:')[1][:200]})")

        turns("fullscreen", True)
        turns("window", False)
        turns("borderless", True, cover_again)
        turns("window", False)
        helper.stdin.write("maximized\n")
        helper.stdin.flush()
        # Maximized and grown to the whole screen, frameless: it looks full screen but is not.
        wait_for(lambda: "MAXIMIZED" in x("xprop", "-id", str(xid), "_NET_WM_STATE") and
                 x("xdotool", "getwindowgeometry", str(xid)).split("Geometry: ")[1].split()[0] == f"{width}x{height}",
                 what="maximized over the whole screen")
        equal(status(app)["fullscreen"], False, "a frameless maximized window is ordinary work")

        # Our own overlay covers the screen with no frame, yet never counts.
        pet_xid = app.windows()["pet"][1]
        subprocess.run(["xdotool", "windowactivate", str(pet_xid)], capture_output=True)
        wait_for(lambda: active_window() == pet_xid, what="the overlay in front")
        equal(status(app)["fullscreen"], False, "our own overlay in front")
    finally:
        helper.stdin.close()
        try:
            helper.wait(10)
        except subprocess.TimeoutExpired:
            helper.kill()
            helper.wait()


NOTIFICATIONS_XML = """<node><interface name="org.freedesktop.Notifications">
  <property name="Inhibited" type="b" access="read"/>
</interface></node>"""


def test_system_status_do_not_disturb_follows_the_notification_server(app):
    name, path, iface = "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications"
    # The program looks for the server before there is one.
    equal(status(app)["doNotDisturb"], False, "do not disturb without a notification server")
    state = {"inhibited": True}
    info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
    object_id = bus.register_object(path, info.interfaces[0], None,
                                    lambda *_: GLib.Variant("b", state["inhibited"]), None)
    try:
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             GLib.Variant("(su)", (name, 4)))
        wait_for(lambda: status(app)["doNotDisturb"] is True, timeout=10, what="do not disturb seen once a server has it on")
        state["inhibited"] = False
        bus.emit_signal(None, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        GLib.Variant("(sa{sv}as)", (iface, {"Inhibited": GLib.Variant("b", False)}, [])))
        wait_for(lambda: status(app)["doNotDisturb"] is False, timeout=10, what="do not disturb off again")
    finally:
        if has_owner(name):
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                 GLib.Variant("(s)", (name,)))
        bus.unregister_object(object_id)


# --- sleep: a stand-in logind on a private system bus ------------------------

LOGIND = "org.freedesktop.login1"


class FakeLogind:
    """A private system bus with a logind on it that only announces sleeps, and a monitor
    that sees which signals the program asks for."""

    def __init__(self, folder):
        self.address = f"unix:path={os.path.join(folder, 'system_bus')}"
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address", self.address],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.address[len("unix:path="):]), what="the private system bus")
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.matches = []
        self.monitor = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        # Runs on the bus's own thread. A monitor must never answer: the calls it sees go no further.
        self.monitor.add_filter(
            lambda conn, msg, incoming: self._seen(msg)
            if incoming and msg.get_message_type() == Gio.DBusMessageType.METHOD_CALL else msg)
        self.monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                               "BecomeMonitor", GLib.Variant("(asu)", (["member='AddMatch'"], 0)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
        self.conn = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                            GLib.Variant("(su)", (LOGIND, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)

    def _seen(self, msg):
        if msg.get_member() == "AddMatch" and msg.get_body() is not None:
            self.matches.append(msg.get_body().unpack()[0])
        return None

    def listened_to(self):
        return any("member='PrepareForSleep'" in m and f"sender='{LOGIND}'" in m for m in self.matches)

    def prepare_for_sleep(self, sleeping):
        self.conn.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                              GLib.Variant("(b)", (sleeping,)))
        self.conn.flush_sync(None)

    def sleep(self, secs):
        self.prepare_for_sleep(True)
        # The machine asleep that long: the program measures it.
        time.sleep(secs)
        self.prepare_for_sleep(False)

    def stop(self):
        self.conn.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait(10)


def test_a_sleep_as_long_as_the_break_is_a_rest_and_a_shorter_one_nothing(launch):
    logind = FakeLogind(WORK)
    try:
        # A minute's break and a half-hour interval, at 60 times real speed.
        app = launch(settings_bytes=settings_bytes(intervalMin=30, breakMin=1),
                     env={"DBUS_SYSTEM_BUS_ADDRESS": logind.address, "NAPPITY_E2E_OVERLAY_QUERY": "speed=60"}).start()
        # Input now: the user at work, not idle, through the case.
        mouse(400, 300)
        wait_for(logind.listened_to, what=lambda: f"the program to listen for PrepareForSleep; it asked {logind.matches}")
        app.eval("pet", """window.__slept = [];
          window.__NAPPITY__.listen("system-slept", (p) => window.__slept.push(p)); return true;""")

        def clock():
            title = app.eval("pet", "return document.title")
            return title.removeprefix("Nappity · ") if title.startswith("Nappity · ") else None
        rests = "const r = localStorage.getItem('nappity.rests'); return r === null ? 0 : JSON.parse(r).count;"
        # Some work done: the countdown has run for a few minutes of its own.
        wait_for(lambda: (clock() or "99") < "27:00", what=lambda: f"the countdown under 27:00, at {clock()}")

        # 0.2 s asleep is 12 s at this speed: short of the break.
        logind.sleep(0.2)
        wait_for(lambda: app.eval("pet", "return window.__slept.length") == 1, what="the page told of the sleep")
        secs = app.eval("pet", "return window.__slept[0].secs")
        check(0.15 <= secs < 2, f"the sleep's length as measured: {secs}")
        before = clock()
        equal(app.eval("pet", rests), 0, "no rest after a short sleep")
        wait_for(lambda: clock() < before, what=lambda: f"the countdown going on from {before}, at {clock()}")

        # 1.5 s asleep is 90 s: longer than the break.
        at_sleep = clock()
        logind.sleep(1.5)
        wait_for(lambda: app.eval("pet", rests) == 1, what="one rest counted for the long sleep")
        wait_for(lambda: clock() > at_sleep, what=lambda: f"a new interval after the sleep at {at_sleep}, at {clock()}")
        check(app.proc.poll() is None, "still running")
    finally:
        logind.stop()
