#!/usr/bin/env python3
"""Side-by-side recording benchmark: glimmerbox-record against ffmpeg x11grab.

Runs both recorders in turn (A B A B ...) on the same private Xvfb showing one
of two scenes, and reports per codec, size and rate:
  - the median over pairs of (recorder CPU + X server CPU) per stored frame,
    ours / ffmpeg;
  - stored frames / target frames for each side (every video chunk of the
    AVI, empty repeat chunks included; see avi_frames.py);
  - our ticks that started more than 2 ms late.

Scenes: "motion" (default) repaints the whole screen at 30 pictures a second;
"quiet" is a still desktop with a terminal-like box printing five lines a
second, the case where most ticks see no change at all.

  compare_with_ffmpeg.py BUILD_DIR [--scene quiet|motion] [--pairs N] [--seconds S]
                         [--quick] [--codecs C,..] [--sizes S,..] [--rates R,..]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean of caches
from avi_frames import stored_frames  # noqa: E402,F401  (also used by compare_whole_program)

CODECS = {
    # name: (our fourcc, our extra args, ffmpeg codec args)
    "raw32": ("DIB ", [], ["-c:v", "rawvideo", "-pix_fmt", "bgra"]),
    "mjpeg": ("MJPG", ["--quality", "8667"], ["-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"]),
    "h264": ("H264", [], ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]),
    "zmbv": ("ZMBV", [], ["-c:v", "zmbv"]),
}
SIZES = {"1080p": (1920, 1080), "480p": (640, 480)}
SCENES = {
    # name: (program under BUILD_DIR/bench/record, its arguments)
    "motion": ("moving_picture", ["30"]),
    "quiet": ("printing_terminal", ["5"]),
}


def cpu_of_pid(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime (fields 14 and 15)
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def timed(cmd, env):
    """Runs cmd; returns (user+sys CPU ms of the child, its stdout)."""
    before = os.times()
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, text=True, check=False).stdout
    after = os.times()
    cpu = (after.children_user - before.children_user +
           after.children_system - before.children_system) * 1000.0
    return cpu, out


def ffmpeg_grab_command(display, w, h, fps, seconds, codec_args, out):
    """ffmpeg x11grab of the rectangle 0,0 w x h, pointer drawn, as the protocol runs it."""
    return ["ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "x11grab", "-draw_mouse", "1",
            "-framerate", str(fps), "-video_size", f"{w}x{h}", "-i", f"{display}+0,0",
            "-t", str(seconds)] + codec_args + [out]


def start_private_xvfb():
    """Starts Xvfb on the first free display from :97 on; returns (process, display)."""
    for n in range(97, 140):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        display = f":{n}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=display)
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return xvfb, display
            time.sleep(0.05)
        xvfb.kill()
    sys.exit("cannot start Xvfb")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--quick", action="store_true", help="1080p only, raw and h264")
    ap.add_argument("--codecs", help="comma-separated subset of " + ",".join(CODECS))
    ap.add_argument("--sizes", help="comma-separated subset of " + ",".join(SIZES))
    ap.add_argument("--rates", default="30,60", help="comma-separated frame rates")
    ap.add_argument("--scene", choices=list(SCENES), default="motion")
    args = ap.parse_args()
    record = os.path.join(args.build, "tools", "glimmerbox-record")
    program, program_args = SCENES[args.scene]
    painter = os.path.join(args.build, "bench", "record", program)

    xvfb, display = start_private_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    paint = subprocess.Popen([painter] + program_args, env=env)
    time.sleep(1)  # the scene's first full paint is not part of any recording
    print(f"scene {args.scene} on {display}", flush=True)
    work = tempfile.mkdtemp(prefix="gbbench")
    rows = []
    try:
        codecs = ["raw32", "h264"] if args.quick else list(CODECS)
        sizes = ["1080p"] if args.quick else list(SIZES)
        if args.codecs:
            codecs = args.codecs.split(",")
        if args.sizes:
            sizes = args.sizes.split(",")
        for size in sizes:
            w, h = SIZES[size]
            for fps in [int(r) for r in args.rates.split(",")]:
                for codec in codecs:
                    fourcc, extra, ffargs = CODECS[codec]
                    if codec == "h264" and w * h * fps <= 1280 * 720 * 30:
                        # Below a 720p30 pixel rate our H.264 spends the spare time on
                        # the veryfast preset; ffmpeg gets the same preset there.
                        ffargs = [a if a != "ultrafast" else "veryfast" for a in ffargs]
                    ratios, ours_kept, ff_kept, late = [], [], [], []
                    ours_ms, ff_ms = [], []
                    target = fps * args.seconds
                    for _ in range(args.pairs):
                        results = {}
                        for side in ("ours", "ffmpeg"):
                            out = os.path.join(work, f"{side}.avi")
                            x0 = cpu_of_pid(xvfb.pid)
                            if side == "ours":
                                cmd = [record, "--rect", f"0,0,{w},{h}", "--fps", str(fps),
                                       "--codec", fourcc, "--seconds", str(args.seconds),
                                       "--out", out, "--pointer"] + extra
                            else:
                                cmd = ffmpeg_grab_command(display, w, h, fps, args.seconds,
                                                          ffargs, out)
                            cpu, stdout = timed(cmd, env)
                            xcpu = cpu_of_pid(xvfb.pid) - x0
                            frames = stored_frames(out)
                            results[side] = ((cpu + xcpu) / max(frames, 1), frames)
                            if side == "ours":
                                m = re.search(r"late=(\d+)", stdout or "")
                                mf = re.search(r"frames=(\d+)", stdout or "")
                                if m and mf and int(mf.group(1)) > 0:
                                    late.append(int(m.group(1)) / int(mf.group(1)))
                            os.remove(out) if os.path.exists(out) else None
                        ratios.append(results["ours"][0] / results["ffmpeg"][0])
                        ours_ms.append(results["ours"][0])
                        ff_ms.append(results["ffmpeg"][0])
                        ours_kept.append(results["ours"][1] / target)
                        ff_kept.append(results["ffmpeg"][1] / target)
                    row = (f"{codec:6} {size:6} {fps:3}fps  cpu/frame ours/ffmpeg "
                           f"{statistics.median(ratios):5.2f} ({statistics.median(ours_ms):.1f} / "
                           f"{statistics.median(ff_ms):.1f} ms)  stored/target ours "
                           f"{statistics.median(ours_kept):6.1%} ffmpeg "
                           f"{statistics.median(ff_kept):6.1%}  late ticks "
                           f"{statistics.median(late) if late else float('nan'):6.2%}")
                    print(row, flush=True)
                    rows.append(row)
    finally:
        paint.kill()
        xvfb.kill()
        # Waited for, so that a run straight after this one finds the display free.
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
