#!/usr/bin/env python3
"""A stand-in for the desktop's global-shortcuts portal on a private session bus.

Owns org.freedesktop.portal.Desktop and answers
org.freedesktop.portal.GlobalShortcuts as the portal documents it: requests
answered by a Response signal on a request object named from the caller and
its handle_token, sessions, BindShortcuts answered with the shortcuts bound.
Its test interface (org.glimmerbox.FakeShortcuts) lets the test activate a
bound shortcut and read what was asked.

  fake_global_shortcuts.py [--absent] [--decline ID] [--refuse] [--fail-session]

--absent offers no GlobalShortcuts interface at all (as GNOME 43's portal);
--decline leaves the shortcut ID out of BindShortcuts' answer (the user chose
no key for it); --refuse answers BindShortcuts with Response 1;
--fail-session answers CreateSession with Response 2, as xdg-desktop-portal
1.16 does on GNOME 43 when another desktop's backend stands behind the
interface. Prints "ready" once the name is owned.
"""

import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
TEST = "org.glimmerbox.FakeShortcuts"


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.closed = False

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.closed = True
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.bound = {}  # session path -> [(id, properties)]

    def answer(self, sender, options, response, results):
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), options["handle_token"])
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), results)
            request.remove_from_connection()
            return False

        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender),
                                     options["session_handle_token"])
        if self.options.fail_session:
            return self.answer(sender, options, 2, {})
        self.sessions[path] = Session(self.bus, path)
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        asked = [(str(i), {str(k): str(v) for k, v in p.items()}) for i, p in shortcuts]
        if self.options.refuse:
            return self.answer(sender, options, 1, {})
        kept = [(i, p) for i, p in asked if i != self.options.decline]
        self.bound[str(session)] = kept
        answer = dbus.Array(
            [dbus.Struct((i, dbus.Dictionary({"description": p["description"],
                                              "trigger_description": p["preferred_trigger"]},
                                             signature="sv")))
             for i, p in kept], signature="(sa{sv})")
        return self.answer(sender, options, 0, {"shortcuts": answer})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version" and not self.options.absent:
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException(
            "No such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    # The test's side.
    @dbus.service.method(TEST, in_signature="", out_signature="s")
    def Bound(self):
        """The open sessions' shortcuts as JSON: [[id, properties], ...]."""
        open_sessions = [p for p, s in self.sessions.items() if not s.closed]
        return json.dumps([b for p in open_sessions for b in self.bound.get(p, [])], ensure_ascii=False)

    @dbus.service.method(TEST, in_signature="s", out_signature="")
    def Activate(self, shortcut):
        for path, session in self.sessions.items():
            if not session.closed:
                self.Activated(dbus.ObjectPath(path), shortcut, dbus.UInt64(0), {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--absent", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--fail-session", action="store_true")
    parser.add_argument("--decline", default="")
    options = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    name = dbus.service.BusName(BUS_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    sys.exit(main())
