#!/usr/bin/env python3
"""A stand-in of the desktop portal's global shortcuts on the session bus, for
end-to-end tests: owns org.freedesktop.portal.Desktop and answers
org.freedesktop.portal.GlobalShortcuts as xdg-desktop-portal does (a request
object whose Response signal carries each answer), or, with --without-shortcuts,
only says that the interface is not there (as a portal without a global
shortcuts backend does).

Lines on standard output (JSON): {"ready": true} once the name is owned, then
one {"call": NAME, ...} per method call. Lines on standard input:
"activate SHORTCUT_ID" sends Activated for the last session, "quit" ends.

    portal_shortcuts_standin.py [--without-shortcuts]
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
WITH_SHORTCUTS = "--without-shortcuts" not in sys.argv[1:]
BINDS_IN_SESSION = "--binds-in-session" in sys.argv[1:]
BINDS_NOTHING = "--binds-nothing" in sys.argv[1:]


def say(record):
    print(json.dumps(record, ensure_ascii=False), flush=True)


def plain(value):
    """D-Bus values as JSON ones."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.session = None

    def request_path(self, sender, options):
        token = str(options.get("handle_token", "t"))
        return "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)

    def answer(self, path, results):
        def send():
            request = Request(self.bus, path)
            request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False
        GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == SHORTCUTS and WITH_SHORTCUTS and prop == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("No such interface “%s”" % interface,
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.check()
        say({"call": "CreateSession", "options": plain(options)})
        token = str(options.get("session_handle_token", "s"))
        self.session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        results = {"session_handle": dbus.String(self.session)}
        if BINDS_IN_SESSION and "shortcuts" in options:
            results["shortcuts"] = dbus.Array(options["shortcuts"], signature="(sa{sv})")
        return self.answer(self.request_path(sender, options), results)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.check()
        say({"call": "BindShortcuts", "session": str(session), "shortcuts": plain(shortcuts),
             "parent_window": str(parent), "options": plain(options)})
        bound = dbus.Array([], signature="(sa{sv})") if BINDS_NOTHING else shortcuts
        return self.answer(self.request_path(sender, options), {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @staticmethod
    def check():
        if not WITH_SHORTCUTS:
            raise dbus.exceptions.DBusException("No such interface", name="org.freedesktop.DBus.Error.UnknownMethod")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (kept while it runs)
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        words = line.split()
        if words[:1] == ["activate"] and len(words) == 2 and portal.session:
            portal.Activated(dbus.ObjectPath(portal.session), words[1], dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
            say({"activated": words[1]})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
