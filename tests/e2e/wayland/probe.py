#!/usr/bin/env python3
"""A native Wayland window for the tests: maximized over its output (full screen with
--fullscreen), writes one line per click, key and focus change to the file named by its
argument. The pointer too: "enter X Y", "motion X Y" (surface coordinates) and "leave", so a case
can wait until the pointer is seen where it moved it before it presses; "size W H"; and "synced N
X Y" or "synced N out" after a round trip asked for with SIGUSR1."""
import signal
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

out = open(sys.argv[1], "a", buffering=1)
Gdk.set_allowed_backends("wayland")
Gtk.init([])
if "Wayland" not in type(Gdk.Display.get_default()).__name__:
    out.write("error not-wayland\n")
    sys.exit(2)

win = Gtk.Window(title="nappity-probe")
win.set_default_size(400, 300)
area = Gtk.EventBox()
area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK | Gdk.EventMask.POINTER_MOTION_MASK)
win.add_events(Gdk.EventMask.ENTER_NOTIFY_MASK | Gdk.EventMask.LEAVE_NOTIFY_MASK | Gdk.EventMask.POINTER_MOTION_MASK)
win.add(area)


def say(text):
    out.write(text + "\n")


# GTK follows a second press within the double-click time with a 2BUTTON_PRESS of its
# own (and a third with a 3BUTTON_PRESS): one line per press the desktop delivered.
area.connect("button-press-event", lambda _w, e: e.type == Gdk.EventType.BUTTON_PRESS and
             say(f"click {int(e.x)} {int(e.y)}") or True)


def at(e):
    # The surface's own coordinates (GTK's title bar included), whichever window took the event.
    return f"{round(e.x_root)} {round(e.y_root)}"


def crossing(e, word):
    # Crossings between the window's own children say nothing about the surface.
    if e.detail != Gdk.NotifyType.INFERIOR:
        say(f"{word} {at(e)}" if word == "enter" else word)
    return False


win.connect("motion-notify-event", lambda _w, e: say(f"motion {at(e)}") or False)
win.connect("enter-notify-event", lambda _w, e: crossing(e, "enter"))
win.connect("leave-notify-event", lambda _w, e: crossing(e, "leave"))
win.connect("key-press-event", lambda _w, e: say(f"key {Gdk.keyval_name(e.keyval)}") or True)
win.connect("focus-in-event", lambda *_: say("focus in") or False)
win.connect("focus-out-event", lambda *_: say("focus out") or False)
# Its size, so the cases know where the surface lies on a maximized output (its far corner is the output's).
win.connect("configure-event", lambda _w, e: say(f"size {e.width} {e.height}") or False)
win.connect("destroy", Gtk.main_quit)
synced = 0


def sync():
    """On SIGUSR1: a round trip to the compositor, then "synced N X Y" (where GDK has the pointer
    on the surface) or "synced N out" once every event it sent before has been handled, so a case
    can tell what the compositor did before that moment. GTK hands on a motion only at its next
    frame, and now and then not at all, so the pointer is read from GDK, not from the lines."""
    global synced
    display = Gdk.Display.get_default()
    display.sync()
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)
    synced += 1
    pointer = display.get_default_seat().get_pointer()
    over, _, _ = pointer.get_window_at_position()
    _, x, y, _ = win.get_window().get_device_position(pointer)
    say(f"synced {synced} {x} {y}" if over is not None else f"synced {synced} out")
    return True


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, sync)
if "--fullscreen" in sys.argv[2:]:
    win.fullscreen()
else:
    win.maximize()
win.show_all()
say("ready")
Gtk.main()
