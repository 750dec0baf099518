#!/usr/bin/env python3
"""Pointer and keyboard for headless KWin: a tiny Wayland client speaking
org_kde_kwin_fake_input on the wire (KWin offers it to any client when started
with KWIN_WAYLAND_NO_PERMISSION_CHECKS). Reads lines from standard input and
answers "ok" once the compositor has handled each:

    move X Y      absolute position in the global space
    rel DX DY     relative motion
    press / release / click    the left button
    key CODE down|up           a key by its evdev code
"""
import sys

from vpointer import BTN_LEFT, Wire, string

IFACE = "org_kde_kwin_fake_input"
# Requests of org_kde_kwin_fake_input, in the order the protocol lists them.
AUTHENTICATE, POINTER_MOTION, BUTTON = 0, 1, 2
POINTER_MOTION_ABSOLUTE, KEYBOARD_KEY = 9, 10


def fixed(v):
    return round(float(v) * 256).to_bytes(4, "little", signed=True)


def uint(v):
    return int(v).to_bytes(4, "little")


def main():
    w = Wire()
    registry = w.new_id()
    w.send(1, 1, uint(registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, op, body):
        if obj == registry and op == 0:
            name, n = int.from_bytes(body[:4], "little"), int.from_bytes(body[4:8], "little")
            globals_[body[8:8 + n - 1].decode()] = (name, int.from_bytes(body[8 + (n + 3) // 4 * 4:][:4], "little"))

    w.roundtrip(on_global)
    if IFACE not in globals_:
        raise SystemExit(f"the compositor offers no {IFACE} (KWIN_WAYLAND_NO_PERMISSION_CHECKS unset?)")
    name, version = globals_[IFACE]
    if version < 4:
        raise SystemExit(f"{IFACE} version {version}: no absolute motion or keys")
    fake = w.new_id()
    w.send(registry, 0, uint(name) + string(IFACE) + uint(4) + uint(fake))
    # Input from a device that has not asked is dropped.
    w.send(fake, AUTHENTICATE, string("nappity tests") + string("input for the e2e cases"))
    w.roundtrip()

    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move":
            w.send(fake, POINTER_MOTION_ABSOLUTE, fixed(words[1]) + fixed(words[2]))
        elif words[0] == "rel":
            w.send(fake, POINTER_MOTION, fixed(words[1]) + fixed(words[2]))
        elif words[0] in ("press", "release", "click"):
            for state in {"press": (1,), "release": (0,), "click": (1, 0)}[words[0]]:
                w.send(fake, BUTTON, uint(BTN_LEFT) + uint(state))
        elif words[0] == "key":
            w.send(fake, KEYBOARD_KEY, uint(words[1]) + uint(words[2] == "down"))
        w.roundtrip()
        print("ok", flush=True)


main()
