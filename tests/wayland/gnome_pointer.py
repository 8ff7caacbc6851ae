"""GNOME's own pointer, moved and clicked through mutter's RemoteDesktop API as a
remote-desktop client would: the only input that reaches mutter itself (its
pointer as the screen cast reports it, and the portal's chooser, which XTest
on XWayland cannot reach)."""

import time

from gi.repository import Gio, GLib

_RD = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
_SC = ("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast")
_BUTTON_LEFT = 0x110  # BTN_LEFT


def _call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


class GnomePointer:
    """A remote-desktop session bound to a screen cast of the first monitor;
    positions are in the monitor's stream pixels (physical at any scale)."""

    def __init__(self, connector="Meta-0"):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        rd_path = _call(self.bus, *_RD, "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                        None, "(o)").unpack()[0]
        self.session = rd_path
        session_id = _call(self.bus, "org.gnome.Mutter.RemoteDesktop", rd_path,
                           "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                 "SessionId")), "(v)").unpack()[0]
        sc_path = _call(self.bus, *_SC, "org.gnome.Mutter.ScreenCast", "CreateSession",
                        GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                  GLib.Variant("s", session_id)},)),
                        "(o)").unpack()[0]
        self.stream = _call(self.bus, "org.gnome.Mutter.ScreenCast", sc_path,
                            "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                            GLib.Variant("(sa{sv})", (connector, {})), "(o)").unpack()[0]
        # The stream's node comes with PipeWireStreamAdded once started; the
        # pointer may be moved from then on.
        added = []
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                  "PipeWireStreamAdded", self.stream, None,
                                  Gio.DBusSignalFlags.NONE,
                                  lambda *args: added.append(args[5].unpack()[0]))
        self._rd("Start")
        context = GLib.MainContext.default()
        deadline = time.monotonic() + 10
        while not added and time.monotonic() < deadline:
            context.iteration(False)
            time.sleep(0.01)
        if not added:
            raise RuntimeError("mutter's remote desktop stream did not start")

    def _rd(self, method, args=None):
        _call(self.bus, "org.gnome.Mutter.RemoteDesktop", self.session,
              "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def move(self, x, y):
        self._rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, x, y)))

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.1)
        for pressed in (True, False):
            self._rd("NotifyPointerButton", GLib.Variant("(ib)", (_BUTTON_LEFT, pressed)))
            time.sleep(0.05)

    def close(self):
        try:
            self._rd("Stop")
        except GLib.Error:
            pass
