#!/usr/bin/env python3
"""glimmerbox-record on headless GNOME through its real screen-cast portal:
solid-coloured boxes in an XWayland window under the capture window's hole, the movie's
size and pixels against them, then a second recording on the restore token
the first one kept. Run at the session's monitor scale (GNOME_SESSION_SCALE):
at scale 2 the X screen is in logical pixels and the stream twice as fine."""

import os
import subprocess
import sys
import tempfile
import unittest

from wayland_support import (HERE, Child, decoded_frames, pixel_mismatches, probe, record)

COLOUR_BOXES = os.environ.get("COLOUR_BOXES", "colour_boxes")

# Back to front, in X (logical) pixels, inside the 960x540 of the scaled screen;
# the first is the window, the others are painted in it.
BOXES = [((40, 40, 500, 320), 0x2040C0),
           ((120, 90, 180, 130), 0xE01010),
           ((250, 150, 160, 110), 0x10D040)]
HOLE = (100, 70, 351, 221)


def colour_at(x, y):
    """(b, g, r) of the topmost box at root (x, y)."""
    found = None
    for (wx, wy, ww, wh), rgb in BOXES:
        if wx <= x < wx + ww and wy <= y < wy + wh:
            found = rgb
    return (found & 0xFF, (found >> 8) & 0xFF, found >> 16)


def near_an_edge(x, y):
    """Within a pixel of a box's edge, where a scaled read may blend."""
    for (wx, wy, ww, wh), _ in BOXES:
        for edge in (wx, wx + ww):
            if abs(x - edge) <= 1 and wy - 1 <= y <= wy + wh:
                return True
        for edge in (wy, wy + wh):
            if abs(y - edge) <= 1 and wx - 1 <= x <= wx + ww:
                return True
    return False


class GnomeRecordTest(unittest.TestCase):
    def test_the_movie_is_what_lies_under_the_hole_and_the_token_serves_again(self):
        scale = int(os.environ.get("GNOME_SESSION_SCALE", "1"))
        with tempfile.TemporaryDirectory() as folder, \
                Child([COLOUR_BOXES] + ["%d,%d,%d,%d,%06x" % (r + (c,)) for r, c in BOXES],
                      "colour_boxes") as boxes:
            self.assertEqual(boxes.first_line(), "ready")
            tokens = os.path.join(folder, "token")
            # What a user's earlier "remember" choice left: nobody answers a dialog here.
            granted = subprocess.run([sys.executable, os.path.join(HERE, "gnome_grant.py")],
                                     check=True, capture_output=True, text=True).stdout.strip()
            with open(tokens, "w", encoding="utf-8") as f:
                f.write(granted + "\n")
            x0, y0, w, h = HOLE
            margin = None
            if scale != 1:
                margin = lambda x, y: near_an_edge(x0 + x, y0 + y)  # noqa: E731
            for run in ("granted", "kept"):
                movie = os.path.join(folder, run + ".avi")
                result = record(movie, HOLE, 1.5, tokens, limit_s=90)
                self.assertEqual(result.returncode, 0, run + ": " + result.stderr)
                info = probe(movie)
                self.assertEqual((info["width"], info["height"]), (w, h), run)
                frames = decoded_frames(movie, w, h)
                self.assertGreaterEqual(len(frames), 10, run)
                for i in (0, len(frames) - 1):
                    self.assertEqual(pixel_mismatches(frames[i], w, h,
                                                      lambda x, y: colour_at(x0 + x, y0 + y),
                                                      margin), [], "%s frame %d" % (run, i))
                with open(tokens, encoding="utf-8") as f:
                    self.assertRegex(f.read().strip(), "^[0-9a-f-]{36}$", run)


if __name__ == "__main__":
    unittest.main()
