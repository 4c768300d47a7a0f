#!/usr/bin/env python3
"""Keys and pointer for a KWin Wayland session, through KWin's fake-input
protocol (org_kde_kwin_fake_input, version 4) spoken on the Wayland socket
itself: KWin takes them as a person's input.

    kwin_fake_input.py WORD...
    words: combo:ctrl+shift+w  type:TEXT  key:NAME  move:X:Y  click  wait:MS

TEXT is lower-case letters, digits and spaces. WAYLAND_DISPLAY is the
socket (a full path, or a name in XDG_RUNTIME_DIR)."""
import os
import struct
import sys
import time

from wayland_wire import Wire as WaylandWire, wire_string

# evdev key codes
CODES = {"esc": 1, "bs": 14, "tab": 15, "enter": 28, "ctrl": 29, "shift": 42, "alt": 56, "space": 57, " ": 57, "super": 125}
CODES.update({c: 2 + i for i, c in enumerate("1234567890")})
for row, first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    CODES.update({c: first + i for i, c in enumerate(row)})
LEFT_BUTTON = 0x110
INTERFACE = "org_kde_kwin_fake_input"


def play(words, key, move, click, code_of=CODES.__getitem__):
    """Runs the words: key(code, down) for each key's press and release,
    move(ARG) for move:ARG, click() for click, a pause for wait:MS. Gives
    back the first word it does not know (None when it knew them all)."""
    for word in words:
        kind, _, arg = word.partition(":")
        if kind == "combo":
            codes = [CODES[k] for k in arg.split("+")]
            for code in codes:
                key(code, True)
            for code in reversed(codes):
                key(code, False)
        elif kind == "type":
            for c in arg:
                key(CODES[c], True)
                key(CODES[c], False)
        elif kind == "key":
            key(code_of(arg), True)
            key(code_of(arg), False)
        elif kind == "move":
            move(arg)
        elif kind == "click":
            click()
        elif kind == "wait":
            time.sleep(int(arg) / 1000)
        else:
            return word
    return None


class Wire(WaylandWire):
    def __init__(self, path):
        super().__init__(path)
        self.pending = b""

    def event(self):
        while len(self.pending) < 8 or len(self.pending) < struct.unpack_from("<I", self.pending, 4)[0] >> 16:
            data = self.sock.recv(65536)
            if not data:
                sys.exit("kwin_fake_input: the compositor closed the connection")
            self.pending += data
        obj, word = struct.unpack_from("<II", self.pending)
        size = word >> 16
        body, self.pending = self.pending[8:size], self.pending[size:]
        if obj == 1 and word & 0xFFFF == 0:
            sys.exit("kwin_fake_input: protocol error %r" % body)
        return obj, word & 0xFFFF, body

    def sync(self):
        """A wl_display.sync round trip: everything sent before is handled."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        while self.event()[0] != callback:
            pass


def main(words):
    display = os.environ["WAYLAND_DISPLAY"]
    wire = Wire(os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/"), display))
    registry = wire.new_id()
    wire.send(1, 1, struct.pack("<I", registry))
    done = wire.new_id()
    wire.send(1, 0, struct.pack("<I", done))
    name = None
    while True:
        obj, opcode, body = wire.event()
        if obj == done:
            break
        if obj == registry and opcode == 0:
            number, length = struct.unpack_from("<II", body)
            if body[8:8 + length - 1].decode() == INTERFACE:
                name = number
    if name is None:
        sys.exit("kwin_fake_input: the compositor offers no " + INTERFACE)
    fake = wire.new_id()
    wire.send(registry, 0, struct.pack("<I", name) + wire_string(INTERFACE) + struct.pack("<II", 4, fake))
    wire.send(fake, 0, wire_string("velmora tests") + wire_string("end-to-end tests"))
    wire.sync()

    def key(code, down):
        wire.send(fake, 10, struct.pack("<II", code, 1 if down else 0))
        wire.sync()
        time.sleep(0.03)

    def button(down):
        wire.send(fake, 2, struct.pack("<II", LEFT_BUTTON, 1 if down else 0))
        wire.sync()
        time.sleep(0.05)

    def move(arg):
        x, y = (int(v) for v in arg.split(":"))
        wire.send(fake, 9, struct.pack("<ii", x * 256, y * 256))
        wire.sync()

    def click():
        button(True)
        button(False)

    unknown = play(words, key, move, click)
    if unknown is not None:
        sys.exit("kwin_fake_input: unknown word " + unknown)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1:])
