#!/usr/bin/env python3
"""Grants screen casting of GNOME's first monitor ahead of time, as a user who
once chose it in the portal's dialog with "remember" would have: writes a
restore token into the permission store in the form the GNOME portal keeps,
and prints the token. A program that hands it to SelectSources (persist mode
2) starts without the dialog, which nobody can answer in a test."""

import sys
import time
import uuid

from gi.repository import Gio, GLib


def call(bus, name, path, interface, method, args, reply=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def first_monitor(bus):
    """(connector, vendor, product, serial) of the first monitor."""
    state = call(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState", None)
    return state.unpack()[1][0][0]


def grant(bus):
    _, vendor, product, serial = first_monitor(bus)
    token = str(uuid.uuid4())
    now_us = int(time.time() * 1e6)
    store = ("org.freedesktop.impl.portal.PermissionStore",
             "/org/freedesktop/impl/portal/PermissionStore",
             "org.freedesktop.impl.portal.PermissionStore")
    # The app id is empty: the program runs outside a sandbox.
    call(bus, *store, "SetPermission", GLib.Variant("(sbssas)", ("screencast", True, token, "", ["yes"])))
    monitor = GLib.Variant("s", "%s:%s:%s" % (vendor, product, serial))
    restore = GLib.Variant("(xxa(uuv))", (now_us, now_us, [(0, 1, monitor)]))
    data = GLib.Variant("(suv)", ("GNOME", 1, restore))
    call(bus, *store, "SetValue", GLib.Variant("(sbsv)", ("screencast", True, token, data)))
    return token


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    print(grant(bus))
    return 0


if __name__ == "__main__":
    sys.exit(main())
