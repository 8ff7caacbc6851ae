#!/usr/bin/env python3
"""glimmerbox-record reading the screen through the screen-cast portal, with a
fake portal and a PipeWire node playing a known picture in place of a desktop:
the portal's flow and its restore token, a refusal told apart from a portal
that fails, a stream that ends or never brings a picture, the rate asked of the
stream, and every recorded pixel against the picture under the hole."""

import os
import subprocess
import tempfile
import time
import unittest

from wayland_support import (FAILED_TEXT, NO_PICTURE_TEXT, REFUSED_TEXT, UNAVAILABLE_TEXT,
                             FakePortal, ImageNode, decoded_frames, picture_pixel,
                             pixel_mismatches, probe, record, record_arguments)


class BusWithoutServices:
    """A D-Bus session bus of its own that starts no service; its address."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "bare-bus")
        self.config = os.path.join(folder, "bare-bus.conf")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write("<busconfig><type>session</type><listen>unix:path=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context='default'><allow user='*'/>"
                    "<allow send_destination='*'/>"
                    "<allow receive_sender='*'/><allow own='*'/></policy></busconfig>" % self.socket)

    def __enter__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file", self.config, "--nofork",
                                        "--nopidfile"], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket) and time.monotonic() < deadline:
            time.sleep(0.02)
        return "unix:path=" + self.socket

    def __exit__(self, *exc):
        self.daemon.terminate()
        self.daemon.wait(10)


class PortalRecordTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.calls = os.path.join(self.dir.name, "calls.json")
        self.tokens = os.path.join(self.dir.name, "token")
        self.movie = os.path.join(self.dir.name, "movie.avi")

    def tearDown(self):
        self.dir.cleanup()

    def assert_frames_show_picture(self, rect, picture_size, min_frames):
        x0, y0, w, h = rect
        pw, ph = picture_size
        info = probe(self.movie)
        self.assertEqual((info["width"], info["height"]), (w, h))

        def expected(x, y):  # outside the monitor is black
            sx, sy = x0 + x, y0 + y
            return picture_pixel(sx, sy) if sx < pw and sy < ph else (0, 0, 0)

        frames = decoded_frames(self.movie, w, h)
        self.assertGreaterEqual(len(frames), min_frames)
        for i, frame in enumerate(frames):
            self.assertEqual(pixel_mismatches(frame, w, h, expected), [], "frame %d" % i)
        return frames

    def test_recording_shows_the_picture_under_the_hole_and_the_token_comes_back(self):
        # (picture width, height, row padding in bytes, node frames a second; 0: one
        # frame only, a still screen), the hole partly beyond the picture's corner.
        cases = [(321, 241, 60, 30, (200, 150, 161, 121)),
                 (97, 45, 4, 0, (10, 20, 120, 33))]
        for width, height, pad, fps, rect in cases:
            with self.subTest(width=width, pad=pad, fps=fps):
                if os.path.exists(self.calls):
                    os.remove(self.calls)
                if os.path.exists(self.tokens):
                    os.remove(self.tokens)
                token = "token-%dx%d" % (width, height)
                with ImageNode(width, height, stride_pad=pad, fps=fps) as node, \
                        FakePortal(node.node_id, (width, height), self.calls,
                                   token=token) as portal:
                    first = record(self.movie, rect, 1.5, self.tokens)
                    self.assertEqual(first.returncode, 0, first.stderr)
                    self.assert_frames_show_picture(rect, (width, height), 10)
                    with open(self.tokens, encoding="utf-8") as f:
                        self.assertEqual(f.read().strip(), token)
                    second = record(self.movie, rect, 1, self.tokens)
                    self.assertEqual(second.returncode, 0, second.stderr)
                    calls = portal.calls()
                selects = [options for call, options in calls if call == "SelectSources"]
                self.assertEqual(len(selects), 2)
                self.assertNotIn("restore_token", selects[0])
                self.assertEqual(selects[1].get("restore_token"), token)
                for options in selects:
                    self.assertEqual((options.get("types"), options.get("persist_mode")), (1, 2))
                self.assertEqual([c for c, _ in calls].count("OpenPipeWireRemote"), 2)

    def test_a_refused_share_writes_nothing_and_says_why(self):
        with ImageNode(64, 48) as node, \
                FakePortal(node.node_id, (64, 48), self.calls, decline=True):
            run = record(self.movie, (0, 0, 32, 32), 1, self.tokens)
        self.assertEqual(run.returncode, 1)
        self.assertIn(REFUSED_TEXT, run.stderr)
        self.assertFalse(os.path.exists(self.movie))
        self.assertFalse(os.path.exists(self.tokens))

    def test_a_portal_that_fails_is_not_told_as_a_refusal(self):
        # (what the portal does, the step the message names, what it adds)
        cases = [({"fail": ["Start"]}, "共有の開始", "response 2"),
                 ({"fail": ["SelectSources"]}, "画面の選択", "response 2"),
                 ({"error": ["CreateSession"]}, "セッションの作成", "failed on purpose")]
        for behaviour, step, detail in cases:
            with self.subTest(behaviour=behaviour), ImageNode(64, 48) as node, \
                    FakePortal(node.node_id, (64, 48), self.calls, **behaviour):
                run = record(self.movie, (0, 0, 32, 32), 1, self.tokens)
            self.assertEqual(run.returncode, 1)
            self.assertIn(FAILED_TEXT % step, run.stderr)
            self.assertIn(detail, run.stderr)
            self.assertNotIn(REFUSED_TEXT, run.stderr)
            self.assertFalse(os.path.exists(self.movie))
        # No portal on the bus at all: a bus of its own, which starts no
        # services (the session's would start the desktop's real portal).
        with BusWithoutServices(self.dir.name) as address:
            run = record(self.movie, (0, 0, 32, 32), 1, self.tokens,
                         environment={"DBUS_SESSION_BUS_ADDRESS": address})
        self.assertEqual(run.returncode, 1)
        self.assertIn(UNAVAILABLE_TEXT, run.stderr)
        self.assertIn("org.freedesktop.portal.Desktop", run.stderr)
        self.assertFalse(os.path.exists(self.movie))

    def test_a_portal_that_never_answers_is_given_up_and_its_request_closed(self):
        with ImageNode(64, 48) as node, \
                FakePortal(node.node_id, (64, 48), self.calls, hold=["CreateSession"]) as portal:
            began = time.monotonic()
            run = record(self.movie, (0, 0, 32, 32), 1, self.tokens, limit_s=60)
            waited = time.monotonic() - began
            calls = [c for c, _ in portal.calls()]
        self.assertEqual(run.returncode, 1)
        self.assertIn(FAILED_TEXT % "セッションの作成", run.stderr)
        self.assertIn("時間内に応答しませんでした", run.stderr)
        self.assertLess(waited, 20)
        self.assertEqual(calls, ["CreateSession", "Request.Close"])
        self.assertFalse(os.path.exists(self.movie))

    def test_a_stream_without_a_picture_does_not_start_a_black_movie(self):
        with ImageNode(64, 48, picture=False) as node, \
                FakePortal(node.node_id, (64, 48), self.calls):
            began = time.monotonic()
            run = record(self.movie, (0, 0, 32, 32), 5, self.tokens)
            waited = time.monotonic() - began
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn(NO_PICTURE_TEXT, run.stderr)
        self.assertLess(waited, 8)
        self.assertFalse(os.path.exists(self.movie))

    def test_the_stream_is_asked_for_the_movies_rate(self):
        for fps in (7, 25):
            with self.subTest(fps=fps), ImageNode(64, 48) as node, \
                    FakePortal(node.node_id, (64, 48), self.calls):
                run = record(self.movie, (0, 0, 32, 32), 1, self.tokens, fps=fps)
                self.assertEqual(run.returncode, 0, run.stderr)
                agreed = []
                while True:
                    line = node.next_line(0.5)
                    if line is None:
                        break
                    agreed.append(line)
            self.assertIn("max_framerate=%d/1" % fps, agreed)

    def test_a_stream_that_ends_mid_recording_leaves_a_whole_movie(self):
        rect = (0, 0, 80, 60)
        with ImageNode(101, 77) as node, FakePortal(node.node_id, (101, 77), self.calls):
            recorder = subprocess.Popen(
                record_arguments(self.movie, rect, 60, self.tokens) + ["--progress"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                for line in recorder.stdout:
                    if line.startswith("grabbed=") and int(line.split("=")[1]) >= 5:
                        break
                node.stop()  # the desktop stops sharing its screen
                out, err = recorder.communicate(timeout=60)
            finally:
                if recorder.poll() is None:
                    recorder.kill()
                    recorder.communicate()
        self.assertEqual(recorder.returncode, 0, err)
        self.assertIn("screen_lost=1", out)
        frames = self.assert_frames_show_picture(rect, (101, 77), 5)
        self.assertEqual(int(probe(self.movie, "nb_frames")["nb_frames"]), len(frames))

if __name__ == "__main__":
    unittest.main()
