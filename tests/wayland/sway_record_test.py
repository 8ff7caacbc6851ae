#!/usr/bin/env python3
"""glimmerbox-record on headless sway (wlroots, software rendering) with the
xdg-desktop-portal-wlr 0.7 of Debian 12, unpatched: its Start fails (it wants
a dma-buf format that software rendering never offers), and the recorder must
tell that as the portal failing at that step, not as the user refusing, and
write nothing. sway keeps floating X windows where it put them (a move the
window asks for itself is refused), so the test moves the capture window over
the rectangle with sway's own command, as a user drags it there."""

import os
import subprocess
import tempfile
import time
import unittest

from wayland_support import FAILED_TEXT, REFUSED_TEXT, record_arguments

HOLE = (100, 70, 351, 221)
FRAME_X, FRAME_Y, CAPTION = 4, 4, 17  # the capture window's frame around its hole


def swaymsg(*command):
    return subprocess.run(os.environ["SWAYSOCK_AS"].split() + ["swaymsg"] + list(command),
                          capture_output=True, text=True)


class SwayRecordTest(unittest.TestCase):
    def test_the_portal_failing_at_start_is_told_as_a_failure(self):
        with tempfile.TemporaryDirectory() as folder:
            movie = os.path.join(folder, "m.avi")
            recorder = subprocess.Popen(
                record_arguments(movie, HOLE, 1.5, os.path.join(folder, "token")),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            x0, y0, _, _ = HOLE
            # The recorder waits up to 5 s for its window to lie where asked,
            # and sizes it meanwhile; sway may place it anew until it is mapped.
            deadline = time.monotonic() + 4
            while time.monotonic() < deadline and recorder.poll() is None:
                swaymsg('[title="Display Capture Window"]', "move", "position",
                        str(x0 - FRAME_X), str(y0 - FRAME_Y - CAPTION))
                time.sleep(0.25)
            _, err = recorder.communicate(timeout=60)
        self.assertEqual(recorder.returncode, 1, err)
        self.assertIn(FAILED_TEXT % "共有の開始", err)
        self.assertIn("response 2", err)
        self.assertNotIn(REFUSED_TEXT, err)
        self.assertFalse(os.path.exists(movie))


if __name__ == "__main__":
    unittest.main()
