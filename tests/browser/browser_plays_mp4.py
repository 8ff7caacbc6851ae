#!/usr/bin/env python3
"""An H.264 MP4 of ours plays in a browser as it is: headless Chromium loads it
from a page on localhost, knows its length from the start, and plays it to the
end. The page reports what the video element says (readyState, duration,
currentTime, errors) back to the page's own server.

    browser_plays_mp4.py WRITER   (WRITER: the write_browser_movie program)
"""
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.parse

SECONDS = 3
PAGE = """<!doctype html>
<html><body>
<video id="movie" src="movie.mp4" muted playsinline preload="auto"></video>
<script>
const video = document.getElementById('movie');
const report = (what) => fetch('/report?' + new URLSearchParams(what));
video.addEventListener('error', () => report({
  event: 'error', code: video.error ? video.error.code : -1,
  message: video.error ? video.error.message : ''}));
video.addEventListener('loadedmetadata', () => report({
  event: 'loadedmetadata', readyState: video.readyState, duration: video.duration,
  width: video.videoWidth, height: video.videoHeight}));
video.addEventListener('canplay', () => {
  report({event: 'canplay', readyState: video.readyState, duration: video.duration});
  video.play().catch((e) => report({event: 'playrefused', message: String(e)}));
}, {once: true});
video.addEventListener('ended', () => report({
  event: 'ended', currentTime: video.currentTime, duration: video.duration,
  decoded: video.webkitDecodedFrameCount === undefined ? -1 : video.webkitDecodedFrameCount}));
</script>
</body></html>
"""


def main():
    writer = sys.argv[1]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed (scripts/install-deps.sh installs it)")
        return 1
    with tempfile.TemporaryDirectory(prefix="glimmerbox-browser-") as work:
        site = os.path.join(work, "site")
        os.mkdir(site)
        movie = os.path.join(site, "movie.mp4")
        subprocess.run([writer, movie, str(SECONDS)], check=True)
        with open(os.path.join(site, "page.html"), "w", encoding="utf-8") as page:
            page.write(PAGE)

        reports = queue.Queue()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=site, **kwargs)

            def do_GET(self):
                if self.path.startswith("/report?"):
                    fields = urllib.parse.parse_qs(self.path[len("/report?"):])
                    reports.put({k: v[0] for k, v in fields.items()})
                    self.send_response(204)
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/page.html" % server.server_address[1]

        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile]
        # Chromium's sandbox refuses to run as root; nowhere else is it left out.
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append(url)
        browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        seen = {}
        try:
            while "ended" not in seen and "error" not in seen:
                try:
                    r = reports.get(timeout=30)
                except queue.Empty:
                    break
                seen[r["event"]] = r
        finally:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()
            server.shutdown()

        print(json.dumps(seen, indent=1))
        failures = []
        if "error" in seen:
            failures.append("the video element failed: %s" % seen["error"])
        meta = seen.get("loadedmetadata")
        if not meta:
            failures.append("the movie never loaded")
        else:
            if int(meta["readyState"]) < 1:
                failures.append("readyState %s after loading" % meta["readyState"])
            # Known from the start: the length is in the MP4's header.
            if abs(float(meta["duration"]) - SECONDS) > 0.1:
                failures.append("duration %s at load, not %d s" % (meta["duration"], SECONDS))
            if (meta["width"], meta["height"]) != ("320", "240"):
                failures.append("picture %sx%s" % (meta["width"], meta["height"]))
        if "canplay" in seen and int(seen["canplay"]["readyState"]) < 3:
            failures.append("readyState %s when playable" % seen["canplay"]["readyState"])
        ended = seen.get("ended")
        if not ended:
            failures.append("the movie did not play to its end")
        else:
            if abs(float(ended["currentTime"]) - SECONDS) > 0.1:
                failures.append("ended at %s s" % ended["currentTime"])
            # Every tick a frame, unchanged ones included (10 a second).
            if ended["decoded"] != "-1" and int(ended["decoded"]) != SECONDS * 10:
                failures.append("%s frames decoded, not %d" % (ended["decoded"], SECONDS * 10))
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
