#!/usr/bin/env python3
"""glimmerbox-record reading the screen through the screen-cast portal, with a
fake portal and a PipeWire node playing a known picture in place of a desktop:
the portal's flow and its restore token, a refusal, a stream that ends, and
every recorded pixel against the picture under the hole."""

import os
import subprocess
import tempfile
import unittest

from wayland_support import (REFUSED_TEXT, FakePortal, ImageNode, decoded_frames,
                             picture_pixel, pixel_mismatches, probe, record, record_arguments)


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
