#!/usr/bin/env python3
"""The compositor-free test bed itself: the fake portal hands out a working
PipeWire connection to the test node, whose frames (read by GStreamer's
pipewiresrc, an independent reader) are the known picture with padded rows."""

import os
import subprocess
import tempfile
import unittest

from wayland_support import FakePortal, ImageNode, PortalClient, picture_pixel


class FakePortalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.calls = os.path.join(self.dir.name, "calls.json")

    def tearDown(self):
        self.dir.cleanup()

    def test_stream_from_the_remote_is_the_picture_with_padded_rows(self):
        width, height, pad = 321, 241, 60
        with ImageNode(width, height, stride_pad=pad, fps=0) as node, \
                FakePortal(node.node_id, (width, height), self.calls) as portal:
            client = PortalClient()
            response, results, session = client.start()
            self.assertEqual(response, 0)
            (stream_node, props), = results["streams"]
            self.assertEqual(int(stream_node), node.node_id)
            self.assertEqual(tuple(props["size"]), (width, height))
            fd = client.open_remote(session)
            out = os.path.join(self.dir.name, "frame.raw")
            try:
                subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "fd=%d" % fd,
                                "path=%d" % node.node_id, "num-buffers=1", "!",
                                "video/x-raw,format=BGRx", "!", "filesink",
                                "location=" + out], check=True, timeout=30, pass_fds=[fd])
            finally:
                os.close(fd)
            self.assertEqual([c for c, _ in portal.calls()],
                             ["CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"])
        with open(out, "rb") as f:
            data = f.read()
        stride = width * 4 + pad
        self.assertEqual(len(data), stride * height)
        for y in range(height):
            row = data[y * stride:(y + 1) * stride]
            for x in range(width):
                self.assertEqual(tuple(row[4 * x:4 * x + 3]), picture_pixel(x, y), (x, y))
            self.assertEqual(row[4 * width:], b"\xee" * pad, y)

    def test_token_is_given_for_persist_mode_2_and_a_decline_is_response_1(self):
        with ImageNode(33, 17, fps=0) as node:
            with FakePortal(node.node_id, (33, 17), self.calls, token="tok-1") as portal:
                response, results, _ = PortalClient().start(restore_token="earlier")
                self.assertEqual((response, str(results["restore_token"])), (0, "tok-1"))
                select = dict(portal.calls())["SelectSources"]
                self.assertEqual((select["persist_mode"], select["restore_token"]), (2, "earlier"))
            with FakePortal(node.node_id, (33, 17), self.calls, decline=True):
                response, results, _ = PortalClient().start()
                self.assertEqual(response, 1)
                self.assertNotIn("streams", results)


if __name__ == "__main__":
    unittest.main()
