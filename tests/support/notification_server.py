#!/usr/bin/python3
"""A stand-in for the desktop's notification server, for tests.

Owns org.freedesktop.Notifications on the session bus and records every
notification it is sent. Prints one line {"ready": true} once the name is
owned. Control (D-Bus, interface org.velmora.TestNotifications at
/org/freedesktop/Notifications):

    Records() -> s                 every Notify so far, as a JSON list of
                                   {"id", "app_name", "replaces_id", "app_icon",
                                    "summary", "body", "actions", "hints",
                                    "expire_timeout"}
    InvokeDefault(u id)            emits ActionInvoked(id, "default") as a
                                   click on the notification does
    Quit()

    notification_server.py [--no-markup]

--no-markup leaves "body-markup" out of the capabilities. Needs Debian's
python3-dbus and python3-gi.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
TEST_IFACE = "org.velmora.TestNotifications"


def plain(value):
    """D-Bus values as plain JSON values."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, list, tuple, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return value


class Server(dbus.service.Object):
    def __init__(self, bus, loop, markup):
        super().__init__(bus, PATH)
        self.loop = loop
        self.markup = markup
        self.records = []
        self.next_id = 0

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        caps = ["body", "actions", "persistence"]
        if self.markup:
            caps.append("body-markup")
        return caps

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.next_id += 1
            nid = self.next_id
        self.records.append({"id": nid, "app_name": str(app_name), "replaces_id": int(replaces_id),
                             "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                             "actions": plain(actions), "hints": plain(hints),
                             "expire_timeout": int(expire_timeout)})
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("velmora-test-notifications", "velmora", "1.0", "1.2")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method(TEST_IFACE, in_signature="", out_signature="s")
    def Records(self):
        return json.dumps(self.records, ensure_ascii=False)

    @dbus.service.method(TEST_IFACE, in_signature="u", out_signature="")
    def InvokeDefault(self, nid):
        self.ActionInvoked(nid, "default")

    @dbus.service.method(TEST_IFACE, in_signature="", out_signature="")
    def Quit(self):
        GLib.idle_add(self.loop.quit)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    server = Server(bus, loop, "--no-markup" not in sys.argv[1:])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print(json.dumps({"ready": True, "unique_name": bus.get_unique_name()}), flush=True)
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del name, server


if __name__ == "__main__":
    main()
