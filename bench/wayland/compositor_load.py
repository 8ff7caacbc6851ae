#!/usr/bin/env python3
"""What a recording costs the compositor: mutter's CPU while the screen keeps
changing (bench/record/moving_picture, 30 fps unless told), with no recording, with
glimmerbox-record through the portal (which asks the stream for the movie's
rate), and, side by side, with another build's glimmerbox-record (one that asks
for no rate, say); then the same scene on the X11 path (Xvfb and
glimmerbox-record --screen x11), where the X server's CPU stands for the
compositor's.

  compositor_load.py BUILD_DIR [--other OTHER_GLIMMERBOX_RECORD] [--fps N]
                     [--seconds S] [--rounds R] [--picture-fps P]

Each case runs S seconds, R rounds interleaved; the figures are CPU seconds
per case (medians over the rounds) of mutter, XWayland, the recorder and, on
X11, Xvfb; the movie is N fps (20 by default) of a 640x360 hole, uncompressed.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOLE = "100,100,640,360"
TICK = os.sysconf("SC_CLK_TCK")


def cpu_s(pid):
    """User and system CPU seconds a process has used so far."""
    with open("/proc/%d/stat" % pid, encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def pids_of(name):
    """Processes called `name` that belong to this session (its runtime folder)."""
    mine = os.environ.get("XDG_RUNTIME_DIR", "")
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, encoding="utf-8") as f:
                if f.read().strip() != name:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if ("XDG_RUNTIME_DIR=" + mine).encode() in environment or name == "Xwayland":
            found.append(int(entry))
    return found


def moving_picture(build, fps):
    process = subprocess.Popen([os.path.join(build, "bench", "record", "moving_picture"),
                                str(fps), "--window"])
    time.sleep(1)  # mapped and painted a few times
    return process


def record_args(program, screen, options, folder, token_file=None):
    args = [program, "--screen", screen, "--rect", HOLE, "--fps", str(options.fps), "--codec",
            "DIB ", "--seconds", str(options.seconds), "--out", os.path.join(folder, "m.avi")]
    if token_file:
        args += ["--restore-token-file", token_file]
    return args


def measured(watch, action):
    """CPU seconds each watched process used while `action` ran, and the
    recorder's own (from its last line) when it was one."""
    before = {name: cpu_s(pid) for name, pid in watch.items()}
    out = action()
    used = {name: cpu_s(pid) - before[name] for name, pid in watch.items()}
    if out is not None:
        found = re.search(r"cpu_ms=(\d+)", out)
        used["recorder"] = int(found.group(1)) / 1000 if found else float("nan")
    return used


def run_recorder(args):
    run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("%s failed: %s" % (args[0], run.stderr))
    return run.stdout


def inside_gnome(options):
    folder = tempfile.mkdtemp(prefix="gbload.")
    token_file = os.path.join(folder, "token")
    with open(token_file, "w", encoding="utf-8") as f:
        f.write(subprocess.run([sys.executable, os.path.join(ROOT, "tests", "wayland",
                                                             "gnome_grant.py")],
                               check=True, capture_output=True, text=True).stdout)
    watch = {"mutter": pids_of("mutter")[0], "xwayland": pids_of("Xwayland")[0]}
    ours = os.path.join(options.build, "tools", "glimmerbox-record")
    cases = [("no recording", None), ("portal, this build", ours)]
    if options.other:
        cases.append(("portal, other build", options.other))
    results = {name: [] for name, _ in cases}
    picture = moving_picture(options.build, options.picture_fps)
    try:
        # A first recording takes the grant's token and warms the caches.
        run_recorder(record_args(ours, "portal", options, folder, token_file))
        for _ in range(options.rounds):
            for name, program in cases:
                if program is None:
                    results[name].append(measured(watch, lambda: time.sleep(options.seconds)))
                else:
                    args = record_args(program, "portal", options, folder, token_file)
                    results[name].append(measured(watch, lambda a=args: run_recorder(a)))
    finally:
        picture.terminate()
        picture.wait()
    report(results)


def measure_x11(options):
    display = next(d for d in range(97, 140) if not os.path.exists("/tmp/.X11-unix/X%d" % d))
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1280x720x24", "-nolisten",
                             "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = ":%d" % display
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    folder = tempfile.mkdtemp(prefix="gbload.")
    ours = os.path.join(options.build, "tools", "glimmerbox-record")
    results = {"X11, no recording": [], "X11, this build": []}
    picture = moving_picture(options.build, options.picture_fps)
    try:
        watch = {"xvfb": xvfb.pid}
        for _ in range(options.rounds):
            results["X11, no recording"].append(
                measured(watch, lambda: time.sleep(options.seconds)))
            args = record_args(ours, "x11", options, folder)
            results["X11, this build"].append(measured(watch, lambda: run_recorder(args)))
    finally:
        picture.terminate()
        picture.wait()
        xvfb.terminate()
        xvfb.wait()
    report(results)


def report(results):
    for name, rounds in results.items():
        columns = sorted(rounds[0])
        figures = ", ".join("%s %.2f s" % (c, statistics.median(r[c] for r in rounds))
                            for c in columns)
        print("%-22s %s" % (name, figures), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--other")
    parser.add_argument("--fps", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--picture-fps", type=int, default=30)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    if options.other:
        options.other = os.path.abspath(options.other)
    if options.inside:
        inside_gnome(options)
        return 0
    print("%g s per case, %d fps movie of a 640x360 hole, the picture changing %d times a "
          "second, medians of %d rounds" %
          (options.seconds, options.fps, options.picture_fps, options.rounds))
    args = [options.build, "--fps", str(options.fps), "--seconds", str(options.seconds),
            "--rounds", str(options.rounds), "--picture-fps", str(options.picture_fps), "--inside"]
    if options.other:
        args += ["--other", options.other]
    run = subprocess.run(["bash", os.path.join(ROOT, "scripts", "with-wayland-session.sh"),
                          "gnome:1", "/usr/bin/python3", os.path.abspath(__file__)] + args)
    if run.returncode != 0:
        sys.exit("the GNOME part failed")
    measure_x11(options)
    return 0


if __name__ == "__main__":
    sys.exit(main())
