#!/usr/bin/env python3
"""A stand-in for the desktop's screen-cast portal on a private session bus.

Owns org.freedesktop.portal.Desktop and answers org.freedesktop.portal.ScreenCast
the way the real portal does (requests answered by a Response signal on a
request object named from the caller and its handle_token; sessions; a
PipeWire connection handed over as a file descriptor), with one monitor whose
stream is a PipeWire node given on the command line.

  fake_portal.py --node ID --size W,H [--position X,Y] [--decline]
                 [--token TOKEN] [--calls FILE] [--fail METHOD] [--error METHOD]
                 [--hold METHOD]

--decline answers Start with Response 1 (the user cancelled the dialog).
--fail answers METHOD with Response 2 (the portal failed); --error answers the
call itself with a D-Bus error; --hold never answers METHOD, as a dialog
nobody answers (a Request.Close of it is recorded as a call) until the fake
portal gets SIGUSR1, when every held request is answered.
--token is the restore token Start hands out. --calls appends one JSON line
per method call (name and options) for the test to read. Prints "ready" once
the name is owned.
"""

import argparse
import json
import os
import socket
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"

SOURCE_MONITOR = 1
CURSOR_HIDDEN, CURSOR_EMBEDDED, CURSOR_METADATA = 1, 2, 4


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    return value


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path, portal, method):
        super().__init__(bus, path)
        self.portal = portal
        self.method = method
        self.closed = False

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.portal.record("Request.Close", {"method": self.method})
        self.closed = True
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.record("Session.Close", {})
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class ScreenCastPortal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.selected = {}
        self.held = []

    def record(self, name, details):
        if not self.options.calls:
            return
        with open(self.options.calls, "a", encoding="utf-8") as f:
            f.write(json.dumps({"call": name, "options": plain(details)}) + "\n")

    def answer_later(self, method, sender, options, response, results):
        """Makes the request object, and sends its Response after the call has returned
        (never, for a method held; response 2 for one that fails)."""
        if method in self.options.error:
            raise dbus.exceptions.DBusException("%s failed on purpose" % method,
                                                name="org.freedesktop.portal.Error.Failed")
        token = str(options.get("handle_token", "t%d" % GLib.get_monotonic_time()))
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        request = Request(self.bus, path, self, method)
        if method in self.options.fail:
            response, results = 2, {}

        def respond():
            if not request.closed:
                request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
                request.remove_from_connection()
            return False

        if method in self.options.hold:
            self.held.append(respond)
        else:
            GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)

    def answer_held(self):
        held, self.held = self.held, []
        for respond in held:
            respond()
        return True

    @dbus.service.method(SCREENCAST, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.record("CreateSession", options)
        token = str(options.get("session_handle_token", "s"))
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        self.sessions[path] = Session(self.bus, path, self)
        return self.answer_later("CreateSession", sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        self.record("SelectSources", options)
        if str(session) not in self.sessions:
            raise dbus.exceptions.DBusException("no such session", name="org.freedesktop.portal.Error.NotFound")
        self.selected[str(session)] = options
        return self.answer_later("SelectSources", sender, options, 0, {})

    @dbus.service.method(SCREENCAST, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        self.record("Start", options)
        if self.options.decline:
            return self.answer_later("Start", sender, options, 1, {})
        x, y = self.options.position
        w, h = self.options.size
        stream = dbus.Struct(
            (dbus.UInt32(self.options.node),
             dbus.Dictionary({
                 "position": dbus.Struct((dbus.Int32(x), dbus.Int32(y)), signature="ii"),
                 "size": dbus.Struct((dbus.Int32(w), dbus.Int32(h)), signature="ii"),
                 "source_type": dbus.UInt32(SOURCE_MONITOR),
             }, signature="sv")),
            signature="ua{sv}")
        results = {"streams": dbus.Array([stream], signature="(ua{sv})")}
        selected = self.selected.get(str(session), {})
        if int(selected.get("persist_mode", 0)) != 0:
            results["persist_mode"] = dbus.UInt32(selected["persist_mode"])
            results["restore_token"] = dbus.String(self.options.token)
        return self.answer_later("Start", sender, options, 0, results)

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session, options):
        self.record("OpenPipeWireRemote", options)
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        remote.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
        fd = dbus.types.UnixFd(remote.fileno())  # dup'ed by dbus-python
        remote.close()
        return fd

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != SCREENCAST:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({
            "AvailableSourceTypes": dbus.UInt32(SOURCE_MONITOR),
            "AvailableCursorModes": dbus.UInt32(CURSOR_HIDDEN | CURSOR_EMBEDDED | CURSOR_METADATA),
            "version": dbus.UInt32(4),
        }, signature="sv")


def pair(text):
    a, b = text.split(",")
    return int(a), int(b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--node", type=int, required=True)
    parser.add_argument("--size", type=pair, required=True)
    parser.add_argument("--position", type=pair, default=(0, 0))
    parser.add_argument("--decline", action="store_true")
    parser.add_argument("--token", default="5b0bd0b3-7d2c-4f5e-9a31-2c51e1f0a001")
    parser.add_argument("--calls")
    parser.add_argument("--fail", action="append", default=[])
    parser.add_argument("--error", action="append", default=[])
    parser.add_argument("--hold", action="append", default=[])
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    portal = ScreenCastPortal(bus, options)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 10, portal.answer_held)  # SIGUSR1
    loop.run()
    del name, portal
    return 0


if __name__ == "__main__":
    sys.exit(main())
