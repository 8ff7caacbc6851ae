"""GNOME's own pointer, moved and clicked through mutter's RemoteDesktop API as a
remote-desktop client would: the only input that reaches mutter itself (its
pointer as the screen cast reports it, and the portal's chooser, which XTest
on XWayland cannot reach).

As a program (positions in the monitor's stream pixels):
  gnome_pointer.py move X Y
  gnome_pointer.py answer-chooser share|cancel [LIMIT_S]
answer-chooser waits for the GNOME portal's "Screen Share" dialog (found in
the monitor's picture by its Share button, as xdg-desktop-portal-gnome 43 draws
it) and chooses the first monitor and Share, or Cancel; it exits 1 if no
dialog came within LIMIT_S (GNOME_POINTER_PICTURE=FILE then keeps the
monitor's picture as a PPM file).
"""

import os
import subprocess
import sys
import tempfile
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
        self.node = added[0]  # the monitor's picture, a PipeWire node of the session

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

    def picture(self):
        """One picture of the monitor: (width, height, BGRx bytes), through GStreamer."""
        with tempfile.TemporaryDirectory() as folder:
            raw = os.path.join(folder, "picture")
            caps = subprocess.run(
                ["gst-launch-1.0", "-v", "pipewiresrc", "path=%d" % self.node, "num-buffers=1",
                 "!", "video/x-raw,format=BGRx", "!", "filesink", "location=" + raw],
                capture_output=True, text=True, timeout=20).stdout
            width = int(caps.split("width=(int)", 1)[1].split(",", 1)[0])
            height = int(caps.split("height=(int)", 1)[1].split(",", 1)[0])
            with open(raw, "rb") as f:
                return width, height, f.read()

    def close(self):
        try:
            self._rd("Stop")
        except GLib.Error:
            pass


# The chooser of xdg-desktop-portal-gnome 43 (wherever mutter places it): its
# Share button, light blue while no monitor is chosen, is found in the
# monitor's picture; the first monitor's row and Cancel lie at fixed logical
# distances from it.
_SHARE_INSENSITIVE = (231, 183, 144)  # b, g, r
_FIRST_MONITOR_FROM_SHARE = (-212, 154)
_CANCEL_FROM_SHARE = (-422, 0)


def _find_share(pointer, scale):
    """The centre of the insensitive Share button in stream pixels, or None."""
    width, height, pixels = pointer.picture()
    left, top, right, bottom, count = width, height, -1, -1, 0
    step = 2  # every other pixel is enough for a button tens of pixels wide
    for y in range(0, height, step):
        row = y * width * 4
        for x in range(0, width, step):
            o = row + 4 * x
            if all(abs(pixels[o + i] - _SHARE_INSENSITIVE[i]) <= 4 for i in range(3)):
                left, right = min(left, x), max(right, x)
                top, bottom = min(top, y), max(bottom, y)
                count += 1
    if count * step * step < 1000 * scale * scale or right - left > 200 * scale:
        return None
    return (left + right) / 2, (top + bottom) / 2


def _keep_picture(pointer):
    """With GNOME_POINTER_PICTURE=FILE, the monitor's picture as a PPM file, to
    see why no dialog was found."""
    path = os.environ.get("GNOME_POINTER_PICTURE")
    if not path:
        return
    width, height, pixels = pointer.picture()
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height) + bytes(rgb))


def answer_chooser(pointer, answer, limit_s, scale):
    deadline = time.monotonic() + limit_s
    share = _find_share(pointer, scale)
    while share is None:
        if time.monotonic() > deadline:
            _keep_picture(pointer)
            return False
        time.sleep(0.3)
        share = _find_share(pointer, scale)
    time.sleep(0.3)  # the dialog takes input once it is drawn

    def beside(offset):
        return share[0] + offset[0] * scale, share[1] + offset[1] * scale

    if answer == "share":
        pointer.click(*beside(_FIRST_MONITOR_FROM_SHARE))
        time.sleep(0.3)
        pointer.click(*share)
    else:
        pointer.click(*beside(_CANCEL_FROM_SHARE))
    return True


def main(argv):
    pointer = GnomePointer()
    try:
        if argv[1] == "move":
            pointer.move(float(argv[2]), float(argv[3]))
            time.sleep(0.2)
            return 0
        if argv[1] == "answer-chooser":
            scale = int(os.environ.get("GNOME_SESSION_SCALE", "1"))
            limit = float(argv[3]) if len(argv) > 3 else 20
            return 0 if answer_chooser(pointer, argv[2], limit, scale) else 1
        return 2
    finally:
        pointer.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
