"""What the Wayland tests share: the test picture, the PipeWire source node and
the fake portal as child processes, a small portal client, and movie frames
decoded by ffmpeg. The tests run inside a private session started by
scripts/with-wayland-session.sh, which sets XDG_RUNTIME_DIR and the bus."""

import json
import os
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_IMAGE_SOURCE = os.environ.get("TEST_IMAGE_SOURCE", "test_image_source")
FAKE_PORTAL = os.path.join(HERE, "fake_portal.py")


def picture_pixel(x, y):
    """(b, g, r) of the test node's picture at (x, y)."""
    return (x & 0xFF, y & 0xFF, (7 * x + 13 * y) & 0xFF)


class Child:
    """A child process stopped (and reaped) when the test is done with it; its
    standard output read line by line."""

    def __init__(self, args, what):
        self.what = what
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.buffered = b""

    def next_line(self, limit_s=10):
        """The next line the child printed, waiting at most limit_s; None when
        it printed none in that time (or ended)."""
        deadline = time.monotonic() + limit_s
        fd = self.process.stdout.fileno()
        while b"\n" not in self.buffered and time.monotonic() < deadline:
            try:
                chunk = os.read(fd, 256)
            except BlockingIOError:
                chunk = None
            if chunk:
                self.buffered += chunk
            elif chunk == b"" or self.process.poll() is not None:
                break
            else:
                time.sleep(0.02)
        if b"\n" not in self.buffered:
            return None
        line, self.buffered = self.buffered.split(b"\n", 1)
        return line.decode()

    def first_line(self, limit_s=10):
        line = self.next_line(limit_s)
        if line is None:
            raise RuntimeError("%s did not start (exit %s)" % (self.what, self.process.poll()))
        return line

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class ImageNode(Child):
    """The PipeWire source node playing the test picture; node_id once ready."""

    def __init__(self, width, height, stride_pad=60, fps=30, picture=True):
        super().__init__([TEST_IMAGE_SOURCE, "--width", str(width), "--height", str(height),
                          "--stride-pad", str(stride_pad), "--fps", str(fps)] +
                         ([] if picture else ["--no-picture"]), "test_image_source")
        self.width, self.height = width, height
        self.node_id = int(self.first_line().split("=")[1])


class FakePortal(Child):
    """The fake screen-cast portal on the session bus, offering node as its monitor."""

    def __init__(self, node, size, calls_file, position=(0, 0), decline=False, token=None,
                 fail=(), error=(), hold=()):
        args = [sys.executable, FAKE_PORTAL, "--node", str(node), "--size", "%d,%d" % size,
                "--position", "%d,%d" % position, "--calls", calls_file]
        if decline:
            args.append("--decline")
        for option, methods in (("--fail", fail), ("--error", error), ("--hold", hold)):
            for method in methods:
                args += [option, method]
        if token:
            args += ["--token", token]
        super().__init__(args, "fake_portal")
        self.calls_file = calls_file
        if self.first_line() != "ready":
            raise RuntimeError("fake portal not ready")

    def calls(self):
        """[(method, options)] in the order they came."""
        if not os.path.exists(self.calls_file):
            return []
        with open(self.calls_file, encoding="utf-8") as f:
            return [(c["call"], c["options"]) for c in map(json.loads, f)]


class PortalClient:
    """Asks the screen-cast portal on the session bus for a monitor, as a program does."""

    def __init__(self):
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.bus = dbus.SessionBus()
        self.portal = self.bus.get_object("org.freedesktop.portal.Desktop",
                                          "/org/freedesktop/portal/desktop")
        self.cast = dbus.Interface(self.portal, "org.freedesktop.portal.ScreenCast")
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.counter = 0

    def request(self, method, *args, options):
        """Calls method with a fresh handle_token; (response, results) of its Response."""
        self.counter += 1
        token = "gbtest%d" % self.counter
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (self.sender, token)
        answer = {}
        loop = GLib.MainLoop()

        def on_response(response, results):
            answer["response"], answer["results"] = int(response), results
            loop.quit()

        # Subscribed before the call, so an answer that comes at once is not lost.
        match = self.bus.add_signal_receiver(on_response, "Response",
                                             "org.freedesktop.portal.Request", path=path)
        options = dict(options, handle_token=token)
        returned = getattr(self.cast, method)(*args, dbus.Dictionary(options, signature="sv"))
        if str(returned) != path:
            raise RuntimeError("request path %s, expected %s" % (returned, path))
        GLib.timeout_add(10000, loop.quit)
        loop.run()
        match.remove()
        if "response" not in answer:
            raise RuntimeError("no Response to %s" % method)
        return answer["response"], answer["results"]

    def start(self, restore_token=None):
        """(response, results of Start, session) for one monitor, persist mode 2."""
        response, results = self.request("CreateSession",
                                         options={"session_handle_token": "gbsession"})
        if response != 0:
            return response, results, None
        session = dbus.ObjectPath(results["session_handle"])
        select = {"types": dbus.UInt32(1), "persist_mode": dbus.UInt32(2)}
        if restore_token:
            select["restore_token"] = dbus.String(restore_token)
        response, results = self.request("SelectSources", session, options=select)
        if response != 0:
            return response, results, session
        response, results = self.request("Start", session, "", options={})
        return response, results, session

    def open_remote(self, session):
        """The PipeWire connection's file descriptor (owned by the caller)."""
        fd = self.cast.OpenPipeWireRemote(session, dbus.Dictionary({}, signature="sv"))
        return fd.take()


def decoded_frames(movie, width, height):
    """The movie's frames as BGRA bytes, top row first, via ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt",
                          "bgra", "-"], check=True, capture_output=True).stdout
    size = width * height * 4
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def probe(movie, entries="width,height,nb_frames"):
    """ffprobe's values of the video stream as a dict."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=" + entries, "-of", "json", movie],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


GLIMMERBOX_RECORD = os.environ.get("GLIMMERBOX_RECORD", "glimmerbox-record")
REFUSED_TEXT = "画面の共有が許可されなかったため、録画を開始できません。"
# The start of the message of a portal that failed at a step (the step in brackets).
FAILED_TEXT = "デスクトップの画面共有 (%s) に失敗したため、録画を開始できません。"
UNAVAILABLE_TEXT = "デスクトップの画面共有を利用できないため、録画を開始できません。"
NO_PICTURE_TEXT = "デスクトップの画面共有から映像が届かないため、録画を開始できません。"


def record_arguments(movie, rect, seconds, token_file, fps=10, pointer=False):
    """glimmerbox-record through the portal over rect (x, y, w, h)."""
    return [GLIMMERBOX_RECORD, "--screen", "portal", "--restore-token-file", token_file,
            "--rect", "%d,%d,%d,%d" % rect, "--fps", str(fps), "--codec", "DIB ",
            "--seconds", str(seconds), "--out", movie] + (["--pointer"] if pointer else [])


def record(movie, rect, seconds, token_file, fps=10, limit_s=120, pointer=False,
           environment=None):
    """Runs glimmerbox-record through the portal over rect (x, y, w, h), with
    environment's values added to the test's; the finished process (stdout and
    stderr as text)."""
    env = dict(os.environ, **(environment or {}))
    return subprocess.run(record_arguments(movie, rect, seconds, token_file, fps, pointer),
                          env=env,
                          capture_output=True, text=True, timeout=limit_s,
                          stdin=subprocess.DEVNULL)


def pixel_mismatches(frame, width, height, expected, margin=None, limit=5):
    """Up to `limit` (x, y, got, wanted) where a BGRA frame differs from
    expected(x, y) -> (b, g, r); pixels for which margin(x, y) is true are not judged."""
    wrong = []
    for y in range(height):
        for x in range(width):
            if margin is not None and margin(x, y):
                continue
            o = 4 * (y * width + x)
            got = tuple(frame[o:o + 3])
            wanted = expected(x, y)
            if got != wanted:
                wrong.append((x, y, got, wanted))
                if len(wrong) == limit:
                    return wrong
    return wrong
