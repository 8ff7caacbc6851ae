#!/usr/bin/env python3
"""glimmerbox-record on headless GNOME through its real screen-cast portal:
solid-coloured boxes in an ordinary (managed) XWayland window under the capture
window's hole, the movie's size and pixels against them (no shadow or frame of
the capture window in the hole), the pointer drawn where GNOME's pointer is, then
a second recording on the restore token the first one kept. Run at the session's
monitor scale (GNOME_SESSION_SCALE): at scale 2 the X screen is in logical pixels
and the stream twice as fine."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from gnome_pointer import GnomePointer
from wayland_support import (HERE, Child, decoded_frames, pixel_mismatches, probe, record,
                             record_arguments)

COLOUR_BOXES = os.environ.get("COLOUR_BOXES", "colour_boxes")

# Back to front, in X (logical) pixels, inside the 960x540 of the scaled screen;
# the first is the window, the others are painted in it.
BOXES = [((40, 40, 500, 320), 0x2040C0),
         ((120, 90, 180, 130), 0xE01010),
         ((250, 150, 160, 110), 0x10D040)]
HOLE = (100, 70, 351, 221)
POINTER = (200, 150)  # root (logical) pixels, inside the hole
ARROW = (12, 19)  # the recorder's arrow, its hot spot at its top-left pixel
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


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


def under_the_arrow(x, y):
    px, py = POINTER
    return px <= x < px + ARROW[0] and py <= y < py + ARROW[1]


def pixel(frame, width, x, y):
    o = 4 * (y * width + x)
    return tuple(frame[o:o + 3])


def stacking():
    """The managed windows of the X screen, bottom first."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=True,
                         capture_output=True, text=True).stdout
    return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()]


def settled(boxes):
    """Waits for the colour window: shown by the X server, then faded in by mutter."""
    line = boxes.first_line()
    time.sleep(0.6)
    return line


def windows_of_class(name):
    out = subprocess.run(["xdotool", "search", "--class", name], capture_output=True,
                         text=True).stdout
    return [int(w) for w in out.split()]


class GnomeRecordTest(unittest.TestCase):
    def test_the_movie_is_what_lies_under_the_hole_and_the_token_serves_again(self):
        scale = int(os.environ.get("GNOME_SESSION_SCALE", "1"))
        with tempfile.TemporaryDirectory() as folder, \
                Child([COLOUR_BOXES] + ["%d,%d,%d,%d,%06x" % (r + (c,)) for r, c in BOXES],
                      "colour_boxes") as boxes:
            self.assertEqual(settled(boxes), "ready")
            tokens = os.path.join(folder, "token")
            # What a user's earlier "remember" choice left: nobody answers a dialog here.
            granted = subprocess.run([sys.executable, os.path.join(HERE, "gnome_grant.py")],
                                     check=True, capture_output=True, text=True).stdout.strip()
            with open(tokens, "w", encoding="utf-8") as f:
                f.write(granted + "\n")
            # GNOME's own pointer (the stream's), in stream pixels.
            pointer = GnomePointer()
            pointer.move(POINTER[0] * scale, POINTER[1] * scale)
            x0, y0, w, h = HOLE

            def margin(x, y):
                if under_the_arrow(x0 + x, y0 + y):
                    return True
                # At scale 2 mutter draws XWayland's windows twice as large and
                # smooths them: pixels beside an edge take a part of the other side,
                # the capture window's own frame beside the hole's last row and column.
                at_hole_edge = x in (0, w - 1) or y in (0, h - 1)
                return scale != 1 and (at_hole_edge or near_an_edge(x0 + x, y0 + y))

            for run in ("granted", "kept"):
                movie = os.path.join(folder, run + ".avi")
                result = record(movie, HOLE, 1.5, tokens, limit_s=90, pointer=True)
                self.assertEqual(result.returncode, 0, run + ": " + result.stderr)
                info = probe(movie)
                self.assertEqual((info["width"], info["height"]), (w, h), run)
                frames = decoded_frames(movie, w, h)
                self.assertGreaterEqual(len(frames), 10, run)
                for i in (0, len(frames) - 1):
                    self.assertEqual(pixel_mismatches(frames[i], w, h,
                                                      lambda x, y: colour_at(x0 + x, y0 + y),
                                                      margin), [], "%s frame %d" % (run, i))
                # The arrow: its black tip at the pointer, white inside.
                hx, hy = POINTER[0] - x0, POINTER[1] - y0
                last = frames[-1]
                self.assertEqual((pixel(last, w, hx, hy), pixel(last, w, hx + 1, hy + 3)),
                                 (BLACK, WHITE), run + ": the pointer")
                with open(tokens, encoding="utf-8") as f:
                    self.assertRegex(f.read().strip(), "^[0-9a-f-]{36}$", run)
            pointer.close()

    def test_the_capture_window_stays_above_a_managed_window(self):
        with tempfile.TemporaryDirectory() as folder, \
                Child([COLOUR_BOXES, "40,40,300,200,2040c0"], "colour_boxes") as boxes:
            self.assertEqual(settled(boxes), "ready")
            tokens = os.path.join(folder, "token")
            with open(tokens, "w", encoding="utf-8") as f:
                f.write(subprocess.run([sys.executable, os.path.join(HERE, "gnome_grant.py")],
                                       check=True, capture_output=True, text=True).stdout)
            movie = os.path.join(folder, "m.avi")
            recorder = subprocess.Popen(
                record_arguments(movie, (60, 60, 100, 80), 30, tokens) + ["--progress"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                for line in recorder.stdout:
                    if line.startswith("grabbed="):
                        break
                capture = windows_of_class("CaptureWindow")
                self.assertEqual(len(capture), 1)
                order = stacking()
                self.assertIn(capture[0], order)
                self.assertEqual(order[-1], capture[0], "the capture window is on top")
            finally:
                recorder.terminate()
                recorder.communicate(timeout=30)


if __name__ == "__main__":
    unittest.main()
