#!/usr/bin/env python3
"""A pointer for a headless wlroots compositor (no input devices): a tiny
Wayland client speaking zwlr_virtual_pointer_v1 on the wire. Reads lines from
standard input and answers "ok" once the compositor has handled each:

    move X Y      absolute position in the layout (W×H given as arguments)
    rel DX DY     relative motion (what a locked pointer still reports)
    press / release / click    the left button
"""
import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110


class Wire:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buf = b""

    def new_id(self):
        i = self.next_id
        self.next_id += 1
        return i

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def events(self):
        while True:
            while len(self.buf) >= 8:
                obj, word = struct.unpack("<II", self.buf[:8])
                size = word >> 16
                if len(self.buf) < size:
                    break
                body, self.buf = self.buf[8:size], self.buf[size:]
                yield obj, word & 0xFFFF, body
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("the compositor closed the connection")
            self.buf += chunk

    def roundtrip(self, on_event=None):
        done = self.new_id()
        self.send(1, 0, struct.pack("<I", done))  # wl_display.sync
        for obj, op, body in self.events():
            if obj == 1 and op == 0:  # wl_display.error
                _, code = struct.unpack("<II", body[:8])
                message = body[12:].split(b"\0")[0].decode()
                raise SystemExit(f"protocol error {code}: {message}")
            if obj == done:
                return
            if on_event:
                on_event(obj, op, body)


def string(s):
    b = s.encode() + b"\0"
    return struct.pack("<I", len(b)) + b + b"\0" * (-len(b) % 4)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    w = Wire()
    registry = w.new_id()
    w.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, op, body):
        if obj == registry and op == 0:
            name, n = struct.unpack("<II", body[:8])
            interface = body[8:8 + n - 1].decode()
            globals_[interface] = name

    w.roundtrip(on_global)
    iface = "zwlr_virtual_pointer_manager_v1"
    if iface not in globals_:
        raise SystemExit(f"the compositor offers no {iface}")
    manager = w.new_id()
    w.send(registry, 0, struct.pack("<I", globals_[iface]) + string(iface) + struct.pack("<II", 1, manager))
    pointer = w.new_id()
    w.send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(seat: default)
    w.roundtrip()
    start = time.monotonic()
    ms = lambda: int((time.monotonic() - start) * 1000) & 0xFFFFFFFF  # noqa: E731

    def button(state):
        w.send(pointer, 2, struct.pack("<III", ms(), BTN_LEFT, state))
        w.send(pointer, 4)  # frame

    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move":
            x, y = int(words[1]), int(words[2])
            w.send(pointer, 1, struct.pack("<IIIII", ms(), x, y, width, height))  # motion_absolute
            w.send(pointer, 4)
        elif words[0] == "rel":
            dx, dy = (round(float(v) * 256) for v in words[1:3])  # wl_fixed
            w.send(pointer, 0, struct.pack("<Iii", ms(), dx, dy))  # motion
            w.send(pointer, 4)
        elif words[0] == "press":
            button(1)
        elif words[0] == "release":
            button(0)
        elif words[0] == "click":
            button(1)
            button(0)
        w.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    main()
