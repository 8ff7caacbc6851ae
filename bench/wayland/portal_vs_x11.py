#!/usr/bin/env python3
"""Screen reading through the screen-cast portal against the X11 path and
against GStreamer, at 1080p30 with the whole screen changing every frame.

  portal_vs_x11.py BUILD_DIR [--seconds S] [--codec FOURCC]

Three recordings of the same moving picture (bench/record/moving_picture in a
screen-sized window), each S seconds, of a 1920x1080 hole on a 2000x1300 screen
(room for the capture window's frame):
  x11     glimmerbox-record --screen x11 on a private Xvfb;
  portal  glimmerbox-record --screen portal on headless GNOME (mutter, one
          monitor, its real portal), started for this run;
  gst     gst-launch-1.0 pipewiresrc ! fakesink on a portal stream of the same
          GNOME session (receiving only: no crop, no conversion, no file).
Prints the recorder's CPU milliseconds per frame for each and the ratios
portal/x11 and portal/gst. The compositor's and the X server's own CPU are
not counted: the X server's share is the same for both X readers and the
compositor's the same for both portal readers.
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wayland"))


# A 1920x1080 hole with room around it for the capture window's frame, which a
# window manager keeps on the screen.
SCREEN = "2000x1300"
HOLE = "40,80,1920,1080"


def record(build, screen, seconds, codec, folder, token_file=None):
    """glimmerbox-record over the 1080p hole: (frames, cpu_ms)."""
    args = [os.path.join(build, "tools", "glimmerbox-record"), "--screen", screen,
            "--rect", HOLE, "--fps", "30", "--codec", codec, "--seconds",
            str(seconds), "--out", os.path.join(folder, screen + ".avi")]
    if token_file:
        args += ["--restore-token-file", token_file]
    run = subprocess.run(args, capture_output=True, text=True, timeout=seconds + 120)
    found = re.search(r"frames=(\d+) late=\d+ cpu_ms=(\d+)", run.stdout)
    if run.returncode != 0 or not found:
        sys.exit("glimmerbox-record --screen %s failed: %s" % (screen, run.stderr))
    return int(found.group(1)), int(found.group(2))


def moving_picture(build):
    program = os.path.join(build, "bench", "record", "moving_picture")
    process = subprocess.Popen([program, "30", "--window"])
    time.sleep(1)  # mapped and painted a few times
    return process


def gst_receive(seconds):
    """pipewiresrc ! fakesink on a fresh portal stream for 30 x seconds frames:
    (frames, cpu_ms) of gst-launch."""
    from wayland_support import PortalClient
    client = PortalClient()
    with open(os.environ["BENCH_TOKEN_FILE"], encoding="utf-8") as f:
        token = f.read().strip()
    response, results, session = client.start(restore_token=token)
    if response != 0:
        sys.exit("the portal refused the stream")
    node = int(results["streams"][0][0])
    fd = client.open_remote(session)
    frames = int(30 * seconds)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "fd=%d" % fd,
                          "path=%d" % node, "num-buffers=%d" % frames, "!",
                          "video/x-raw,format=BGRx", "!", "fakesink", "sync=false"],
                         pass_fds=[fd], timeout=seconds + 120, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("gst-launch-1.0 failed: " + run.stdout + run.stderr)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    os.close(fd)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    return frames, int(cpu)


def inside_gnome(options):
    """The portal and gst measurements, run inside the GNOME session."""
    folder = tempfile.mkdtemp(prefix="gbwlbench.")
    token_file = os.path.join(folder, "token")
    grant = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "wayland",
                                                         "gnome_grant.py")],
                           check=True, capture_output=True, text=True).stdout
    with open(token_file, "w", encoding="utf-8") as f:
        f.write(grant)
    picture = moving_picture(options.build)
    try:
        portal = record(options.build, "portal", options.seconds, options.codec, folder,
                        token_file)
        os.environ["BENCH_TOKEN_FILE"] = token_file
        gst = gst_receive(options.seconds)
    finally:
        picture.terminate()
        picture.wait()
    print("portal frames=%d cpu_ms=%d" % portal)
    print("gst frames=%d cpu_ms=%d" % gst)


def measure_x11(options):
    env = dict(os.environ)
    for display in range(97, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % display):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", SCREEN + "x24",
                                 "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env["DISPLAY"] = ":%d" % display
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        break
    os.environ["DISPLAY"] = env["DISPLAY"]
    folder = tempfile.mkdtemp(prefix="gbwlbench.")
    picture = moving_picture(options.build)
    try:
        return record(options.build, "x11", options.seconds, options.codec, folder)
    finally:
        picture.terminate()
        picture.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--codec", default="DIB ")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    if options.inside:
        inside_gnome(options)
        return 0

    x11 = measure_x11(options)
    env = dict(os.environ, GNOME_MONITOR_SIZE=SCREEN)
    run = subprocess.run(["bash", os.path.join(ROOT, "scripts", "with-wayland-session.sh"),
                          "gnome:1", "/usr/bin/python3", os.path.abspath(__file__),
                          options.build, "--seconds", str(options.seconds), "--codec",
                          options.codec, "--inside"],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("the GNOME part failed:\n" + run.stdout + run.stderr)
    measured = {"x11": x11}
    for name in ("portal", "gst"):
        found = re.search(name + r" frames=(\d+) cpu_ms=(\d+)", run.stdout)
        measured[name] = (int(found.group(1)), int(found.group(2)))
    per_frame = {name: cpu / max(frames, 1) for name, (frames, cpu) in measured.items()}
    print("1080p30, %g s, codec %r; recorder CPU ms per frame" % (options.seconds, options.codec))
    for name in ("x11", "portal", "gst"):
        frames, cpu = measured[name]
        print("  %-7s %6.2f  (%d frames, %d ms)" % (name, per_frame[name], frames, cpu))
    print("portal/x11 %.2f" % (per_frame["portal"] / per_frame["x11"]))
    print("portal/gst %.2f" % (per_frame["portal"] / per_frame["gst"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
