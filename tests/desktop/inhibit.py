#!/usr/bin/python3
# Helper of x11.sh: an application that inhibits the screen saver through
# org.freedesktop.ScreenSaver, as video players do. Takes the inhibition at the start and answers
# "ok"; the line "release" gives it back (answer "ok"); the end of input ends it, and with it its
# bus connection.
import sys
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(method, args, reply):
    return bus.call_sync("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                         method, args, reply, Gio.DBusCallFlags.NONE, 5000, None)


cookie = call("Inhibit", GLib.Variant("(ss)", ("video", "playing")), GLib.VariantType("(u)")).unpack()[0]
print("ok", flush=True)
for line in sys.stdin:
    if line.strip() == "release":
        call("UnInhibit", GLib.Variant("(u)", (cookie,)), None)
        print("ok", flush=True)
