#!/usr/bin/python3
# Helper of gnome.sh on the session bus, one connection kept for its whole life (Mutter ends a
# remote-desktop session with the connection that made it). Run as "keys" or "session-manager";
# reads commands from standard input:
#   key             (keys) Shift_L pressed and released through Mutter's RemoteDesktop
#   inhibit on|off  (session-manager) a stand-in org.gnome.SessionManager whose IsInhibited(8) says so
# and answers each with "ok" (or "error: ...") on standard output. The two are separate processes:
# Mutter may call the session manager while a remote-desktop call waits for Mutter.
import sys
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
session = None
inhibited = False

SM_XML = """<node><interface name="org.gnome.SessionManager">
<method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>"""


def call(dest, path, iface, method, args=None, reply=None):
    return bus.call_sync(dest, path, iface, method, args, reply, Gio.DBusCallFlags.NONE, 5000, None)


def key():
    global session
    if session is None:
        r = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                 "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, GLib.VariantType("(o)"))
        session = r.unpack()[0]
        call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
    for pressed in (True, False):
        call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session",
             "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xFFE1, pressed)))


def on_sm_call(conn, sender, path, iface, method, params, invocation):
    if method != "IsInhibited":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    invocation.return_value(GLib.Variant("(b)", (inhibited and (params.unpack()[0] & 8) != 0,)))


def serve_session_manager():
    node = Gio.DBusNodeInfo.new_for_xml(SM_XML)
    bus.register_object("/org/gnome/SessionManager", node.interfaces[0], on_sm_call, None, None)
    r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             GLib.Variant("(su)", ("org.gnome.SessionManager", 4)), GLib.VariantType("(u)"))
    if r.unpack()[0] != 1:
        raise RuntimeError("org.gnome.SessionManager is taken")


def on_line(channel, condition):
    global inhibited
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    try:
        if words == ["key"] and role == "keys":
            key()
        elif len(words) == 2 and words[0] == "inhibit" and role == "session-manager":
            inhibited = words[1] == "on"
        else:
            raise ValueError("unknown command " + line.strip())
        print("ok", flush=True)
    except Exception as e:  # the test reads the reason
        print("error:", e, flush=True)
    return True


role = sys.argv[1]
if role == "session-manager":
    serve_session_manager()
print("ready", flush=True)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
