#!/usr/bin/env python3
"""Another program: a plain GTK window, maximised, grey all over (no frame of
its own: the compositor may draw one), with a text
entry near its bottom. It prints one JSON line when it has the keyboard
({"focus": true}), loses it ({"focus": false}) and for what is typed into it
({"typed": TEXT}). The window a person works in when they press a hot key,
and the one stacking checks put under the bar.

With --launch ENTRY, Enter in the entry starts that desktop entry as a
launcher does (with the display's launch context: the startup notification
of the key press).

    filler_window.py [--not-maximised] [--launch DESKTOP_FILE]"""
import json
import sys

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gio, Gtk  # noqa: E402

GREY = (200, 200, 200)


def say(record):
    print(json.dumps(record), flush=True)


def main():
    GLib.set_prgname("velmora-test-filler")
    Gtk.init(None)
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background: #c8c8c8; }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, 800)
    window = Gtk.Window(title="filler")
    window.set_decorated(False)
    entry = Gtk.Entry()
    entry.set_margin_start(300)
    entry.set_margin_end(300)
    entry.set_margin_bottom(150)
    entry.connect("changed", lambda e: say({"typed": e.get_text()}))
    if "--launch" in sys.argv:
        app = Gio.DesktopAppInfo.new_from_filename(sys.argv[sys.argv.index("--launch") + 1])

        def launch(_):
            context = Gdk.Display.get_default().get_app_launch_context()
            context.set_timestamp(Gtk.get_current_event_time())
            say({"launched": app.launch([], context)})
        entry.connect("activate", launch)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_end(entry, False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.connect("focus-in-event", lambda *a: say({"focus": True}))
    window.connect("focus-out-event", lambda *a: say({"focus": False}))
    window.set_default_size(900, 600)
    if "--not-maximised" not in sys.argv:
        window.maximize()
    window.show_all()
    entry.grab_focus()
    say({"ready": True})
    Gtk.main()


if __name__ == "__main__":
    main()
