#!/usr/bin/env python3
"""glimmerbox-record on headless KDE Plasma 5.27 (kwin_wayland's virtual
backend) through its real screen-cast portal. A grant written into the
permission store beforehand (kde_grant.py) lets the portal start without its
dialog, and KWin offers a monitor stream; but this kwin's virtual backend never
tells its screen casts that the output was painted, so the stream, although
negotiated and streaming, never carries a picture. The recorder must say so
("映像が届かない") within its time limit, neither as a refusal nor as a portal
failure, and write no movie (not a black one)."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from wayland_support import (HERE, NO_PICTURE_TEXT, REFUSED_TEXT, PortalClient,
                             record)

HOLE = (100, 70, 351, 221)


def granted_token():
    return subprocess.run([sys.executable, os.path.join(HERE, "kde_grant.py")], check=True,
                          capture_output=True, text=True).stdout.strip()


class KdeRecordTest(unittest.TestCase):
    def test_a_grant_starts_a_monitor_stream_without_the_dialog(self):
        response, results, _ = PortalClient().start(granted_token())
        self.assertEqual(response, 0, results)
        streams = results["streams"]
        self.assertEqual(len(streams), 1)
        _, properties = streams[0]
        self.assertEqual(tuple(int(v) for v in properties["size"]), (1280, 720))
        self.assertEqual(int(properties["source_type"]), 1)  # a monitor
        self.assertRegex(str(results["restore_token"]), "^[0-9a-f-]{36}$")

    def test_a_stream_without_pictures_is_told_and_writes_no_movie(self):
        with tempfile.TemporaryDirectory() as folder:
            tokens = os.path.join(folder, "token")
            with open(tokens, "w", encoding="utf-8") as f:
                f.write(granted_token() + "\n")
            movie = os.path.join(folder, "m.avi")
            started = time.monotonic()
            result = record(movie, HOLE, 2, tokens, limit_s=60)
            took = time.monotonic() - started
            # Nothing written: no movie, black or otherwise, and no leftover part of one.
            self.assertEqual(os.listdir(folder), ["token"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(NO_PICTURE_TEXT, result.stderr)
        self.assertNotIn(REFUSED_TEXT, result.stderr)
        self.assertNotIn("に失敗したため", result.stderr)
        # Told about 3 s after the stream started, not after a long wait.
        self.assertLess(took, 15)


if __name__ == "__main__":
    unittest.main()
