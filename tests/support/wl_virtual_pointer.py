#!/usr/bin/env python3
"""A virtual pointer for Wayland tests: speaks the Wayland wire protocol
itself (no client library) to a compositor offering
zwlr_virtual_pointer_manager_v1 (sway and the other wlroots compositors), and
moves and clicks as told on standard input, one command a line:

    move X Y        the pointer to (X, Y) of the output layout
    press | release the left button
    click           press and release
    wait MS         a pause
    quit

Prints {"ready": true} once the pointer exists. The layout size comes from
--size WxH (default 1280x800).

    wl_virtual_pointer.py [--size WxH]
"""
import json
import os
import struct
import sys
import time

from wayland_wire import Wire, wire_string as string

BTN_LEFT = 0x110


class Connection(Wire):
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        super().__init__(name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name))
        self.buffer = b""

    def read_events(self):
        """Events until a wl_callback fires; gives (object, opcode, payload)."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack("<II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) < size:
                    break
                yield obj, word & 0xFFFF, self.buffer[8:size]
                self.buffer = self.buffer[size:]
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit("the compositor closed the connection")
            self.buffer += data


def read_string(payload, at):
    length = struct.unpack_from("<I", payload, at)[0]
    text = payload[at + 4:at + 4 + length - 1].decode()
    return text, at + 4 + length + (-length % 4)


def roundtrip(conn, on_event):
    callback = conn.new_id()
    conn.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
    for obj, opcode, payload in conn.read_events():
        if obj == callback:
            return
        if obj == 1 and opcode == 0:
            raise SystemExit("protocol error: %r" % payload)
        on_event(obj, opcode, payload)


def main():
    size = "1280x800"
    if "--size" in sys.argv:
        size = sys.argv[sys.argv.index("--size") + 1]
    width, height = (int(v) for v in size.split("x"))
    conn = Connection()
    registry = conn.new_id()
    conn.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            name = struct.unpack_from("<I", payload, 0)[0]
            interface, at = read_string(payload, 4)
            globals_[interface] = (name, struct.unpack_from("<I", payload, at)[0])
    roundtrip(conn, on_global)
    if "zwlr_virtual_pointer_manager_v1" not in globals_ or "wl_seat" not in globals_:
        raise SystemExit("the compositor offers no virtual pointer")

    def bind(interface, version):
        new = conn.new_id()
        conn.send(registry, 0, struct.pack("<I", globals_[interface][0]) + string(interface) +
                  struct.pack("<II", version, new))
        return new
    seat = bind("wl_seat", 1)
    manager = bind("zwlr_virtual_pointer_manager_v1", 1)
    pointer = conn.new_id()
    conn.send(manager, 0, struct.pack("<II", seat, pointer))  # create_virtual_pointer
    roundtrip(conn, lambda *event: None)
    print(json.dumps({"ready": True}), flush=True)

    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def button(state):
        conn.send(pointer, 2, struct.pack("<III", now(), BTN_LEFT, state))
        conn.send(pointer, 4)  # frame
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move":
            x, y = int(words[1]), int(words[2])
            conn.send(pointer, 1, struct.pack("<IIIII", now(), x, y, width, height))  # motion_absolute
            conn.send(pointer, 4)
        elif words[0] == "press":
            button(1)
        elif words[0] == "release":
            button(0)
        elif words[0] == "click":
            button(1)
            time.sleep(0.05)
            button(0)
        elif words[0] == "wait":
            time.sleep(int(words[1]) / 1000)
        elif words[0] == "quit":
            break
        roundtrip(conn, lambda *event: None)
        print(json.dumps({"done": words[0]}), flush=True)
    conn.send(pointer, 8)  # destroy
    roundtrip(conn, lambda *event: None)


if __name__ == "__main__":
    main()
