#!/usr/bin/env python3
"""Grants screen casting of KWin's output at (0,0) ahead of time, as a user who
once chose it in the KDE portal's dialog with "remember" would have: writes a
restore token into the permission store in the form xdg-desktop-portal-kde
(Plasma 5.27) keeps, and prints the token. Its restore data is ("KDE", 1, v)
where v holds a byte array: a QVariantMap as Qt's QDataStream writes it, with
"outputs" the list of chosen outputs by their top-left corner ("0x0") and
"windows" the list of chosen windows. A program that hands the token to
SelectSources (persist mode 2) starts without the dialog, which nobody can
answer in a test."""

import struct
import sys
import uuid

from gi.repository import Gio, GLib

# QMetaType ids of Qt 5 for the values the payload holds.
QSTRING, QSTRINGLIST, QVARIANTLIST = 10, 11, 9


def qstring(text):
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def qvariant(type_id, body):
    return struct.pack(">IB", type_id, 0) + body


def payload(outputs):
    """QDataStream of {"outputs": [QString...], "windows": QStringList()}."""
    listed = struct.pack(">I", len(outputs)) + b"".join(
        qvariant(QSTRING, qstring(o)) for o in outputs)
    entries = [("outputs", qvariant(QVARIANTLIST, listed)),
               ("windows", qvariant(QSTRINGLIST, struct.pack(">I", 0)))]
    return struct.pack(">I", len(entries)) + b"".join(qstring(k) + v for k, v in entries)


def call(bus, method, args):
    return bus.call_sync("org.freedesktop.impl.portal.PermissionStore",
                         "/org/freedesktop/impl/portal/PermissionStore",
                         "org.freedesktop.impl.portal.PermissionStore", method, args, None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def grant(bus, outputs):
    token = str(uuid.uuid4())
    # The app id is empty: the program runs outside a sandbox.
    call(bus, "SetPermission",
         GLib.Variant("(sbssas)", ("screencast", True, token, "", ["yes"])))
    data = GLib.Variant("(suv)", ("KDE", 1, GLib.Variant("ay", payload(outputs))))
    call(bus, "SetValue", GLib.Variant("(sbsv)", ("screencast", True, token, data)))
    return token


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    print(grant(bus, sys.argv[1:] or ["0x0"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
