#!/usr/bin/env python3
"""Whole-program recording benchmark: Glimmerbox (its main dialog, as a user
records with it) against ffmpeg x11grab and SimpleScreenRecorder.

All sides record the whole 1920x1080 screen of one private Xvfb at 30 fps,
with the mouse pointer drawn in, for S seconds into an AVI file, while a scene
runs: "motion" (default) repaints the whole screen, "quiet" prints five lines a
second into a terminal-like box on an otherwise still screen:

  h264  ours: H264 compressor, preview on and preview off
        ffmpeg: -c:v libx264 -preset ultrafast -pix_fmt yuv420p
        SSR: H.264 (libx264), preset ultrafast, crf 23
  raw   ours: uncompressed (DIB), preview on and preview off
        ffmpeg: -c:v rawvideo -pix_fmt bgra
        SSR: codec "other" rawvideo, pixel format bgra

Runs go round in turn (ours/on, ours/off, ffmpeg, SSR, ours/on, ...). Per run:
the recorder's user+sys CPU (whole process), the X server's CPU change, frames
stored (ffprobe -count_frames) and the CPU the rest of the machine used
meanwhile. Reported per codec: the median over rounds of the ratios of
(recorder CPU + X server CPU) per stored frame, ours/ffmpeg and ours/SSR, and
stored/target frames for each side.

  compare_whole_program.py BUILD_DIR [--pairs N] [--seconds S] [--display :N]
                           [--codecs h264,raw] [--scene motion|quiet]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "record"))
from compare_with_ffmpeg import SCENES, cpu_of_pid, ffmpeg_grab_command, stored_frames, timed  # noqa: E402,E501

WIDTH, HEIGHT, FPS = 1920, 1080, 30

CODECS = {
    # name: (our fourcc, ffmpeg codec args, SSR [output] settings)
    "h264": ("H264", ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"],
             ["video_codec=h264", "video_h264_preset=0", "video_h264_crf=23"]),
    "raw": ("DIB", ["-c:v", "rawvideo", "-pix_fmt", "bgra"],
            ["video_codec=other", "video_codec_av=rawvideo", "video_options=pixelformat=bgra"]),
}
SIDES = ["ours/preview on", "ours/preview off", "ffmpeg", "SSR"]


def machine_busy_ms():
    """CPU time the whole machine has spent busy (all cores), in ms."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle + iowait
    return (sum(fields[:8]) - idle) * 1000.0 / os.sysconf("SC_CLK_TCK")


def start_xvfb(display):
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                             "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    for _ in range(100):
        if xvfb.poll() is not None:
            sys.exit(f"Xvfb {display} did not start (display in use?)")
        if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return xvfb, env
        time.sleep(0.05)
    xvfb.kill()
    sys.exit(f"Xvfb {display} does not answer")


def ssr_settings(path, out, codec_lines):
    """SSR's settings file (QSettings INI), written afresh for every run since
    SSR saves its own settings back when it quits."""
    with open(path, "w") as f:
        f.write("[input]\naudio_enabled=false\nvideo_area=fixed\n"
                f"video_x=0\nvideo_y=0\nvideo_w={WIDTH}\nvideo_h={HEIGHT}\n"
                f"video_frame_rate={FPS}\nvideo_record_cursor=true\nvideo_scale=false\n\n"
                f"[output]\nfile={out}\nadd_timestamp=false\nseparate_files=false\n"
                "container=other\ncontainer_av=avi\nvideo_allow_frame_skipping=true\n" +
                "".join(line + "\n" for line in codec_lines) +
                "\n[record]\nhotkey_enable=false\nshow_recording_area=false\n"
                "sound_notifications_enable=false\n\n[welcome]\nskip_page=true\n")


def run_ssr(work, out, codec_lines, seconds, env):
    """Runs SimpleScreenRecorder hidden, recording from start-up; S seconds after
    its file appears, saves the recording and quits through its stdin commands.
    Returns the user+sys CPU ms of the process."""
    settings = os.path.join(work, "ssr.conf")
    ssr_settings(settings, out, codec_lines)
    before = os.times()
    with open(os.path.join(work, "ssr.log"), "w") as log:
        p = subprocess.Popen(["simplescreenrecorder", f"--settingsfile={settings}", "--no-systray",
                              "--start-hidden", "--start-recording"],
                             env=env, stdin=subprocess.PIPE, stdout=log, stderr=log, text=True)
        deadline = time.monotonic() + 30
        while not os.path.exists(out) and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        if p.poll() is None:
            time.sleep(seconds)
            p.stdin.write("record-save\nquit\n")
            p.stdin.close()
        try:
            p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    after = os.times()
    return (after.children_user - before.children_user +
            after.children_system - before.children_system) * 1000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--pairs", type=int, default=5, help="rounds of one run per side")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--display", default=":95")
    ap.add_argument("--codecs", default="h264,raw")
    ap.add_argument("--scene", choices=list(SCENES), default="motion")
    args = ap.parse_args()
    ours = os.path.join(args.build, "bench", "app", "bench_whole_program")
    program, program_args = SCENES[args.scene]
    painter = os.path.join(args.build, "bench", "record", program)
    for tool in (ours, painter):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}: build bench_whole_program and {program} first")
    if shutil.which("simplescreenrecorder") is None:
        sys.exit("simplescreenrecorder is not installed (scripts/install-bench-deps.sh)")

    xvfb, env = start_xvfb(args.display)
    paint = subprocess.Popen([painter] + program_args, env=env)
    work = tempfile.mkdtemp(prefix="gbwhole")
    target = FPS * args.seconds
    print(f"{WIDTH}x{HEIGHT} @ {FPS} fps, {args.seconds:g} s, target {target:g} frames, "
          f"{args.pairs} round(s), display {args.display}, scene {args.scene}", flush=True)
    try:
        for codec in args.codecs.split(","):
            fourcc, ffargs, ssr_lines = CODECS[codec]
            runs = {side: [] for side in SIDES}  # per round: dict of figures
            for _ in range(args.pairs):
                for side in SIDES:
                    out = os.path.join(work, "movie.avi")
                    x0, busy0 = cpu_of_pid(xvfb.pid), machine_busy_ms()
                    inner = None
                    if side.startswith("ours"):
                        cmd = [ours, "--codec", fourcc, "--preview", side.split()[-1],
                               "--seconds", str(args.seconds), "--fps", str(FPS), "--out", out]
                        cpu, stdout = timed(cmd, env)
                        last = (stdout or "").strip().splitlines()[-1:] or [""]
                        fields = dict(kv.split("=", 1) for kv in last[0].split() if "=" in kv)
                        inner = float(fields["cpu_ms"]) if "cpu_ms" in fields else None
                    elif side == "ffmpeg":
                        cmd = ffmpeg_grab_command(args.display, WIDTH, HEIGHT, FPS,
                                                  args.seconds, ffargs, out)
                        cpu, _ = timed(cmd, env)
                    else:
                        cpu = run_ssr(work, out, ssr_lines, args.seconds, env)
                    xcpu = cpu_of_pid(xvfb.pid) - x0
                    others = machine_busy_ms() - busy0 - cpu - xcpu
                    frames = stored_frames(out) if os.path.exists(out) else 0
                    size = os.path.getsize(out) if os.path.exists(out) else 0
                    if os.path.exists(out):
                        os.remove(out)
                    runs[side].append({"cpu": cpu, "x": xcpu, "frames": frames, "mb": size / 1e6,
                                       "others": others})
                    print(f"  {codec} {side:17} cpu {cpu:7.0f} ms  X {xcpu:6.0f} ms  "
                          f"frames {frames:4d}  {size / 1e6:7.1f} MB  others {others:6.0f} ms" +
                          (f"  (start to stop {inner:.0f} ms)" if inner is not None else ""),
                          flush=True)
            report(codec, runs, target)
    finally:
        paint.kill()
        xvfb.kill()
        paint.wait()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def per_frame(run):
    return (run["cpu"] + run["x"]) / run["frames"] if run["frames"] > 0 else float("inf")


def report(codec, runs, target):
    med = statistics.median
    print(f"\n{codec}: median per side (CPU = recorder + X server, whole recorder process)")
    print(f"  {'side':17} {'ms/frame':>9} {'rec ms':>8} {'X ms':>7} {'stored/target':>14} "
          f"{'MB':>8} {'others ms':>10}")
    for side, rs in runs.items():
        print(f"  {side:17} {med(per_frame(r) for r in rs):9.2f} {med(r['cpu'] for r in rs):8.0f} "
              f"{med(r['x'] for r in rs):7.0f} {med(r['frames'] for r in rs) / target:14.1%} "
              f"{med(r['mb'] for r in rs):8.1f} {med(r['others'] for r in rs):10.0f}")
    for ours in SIDES[:2]:
        for anchor in SIDES[2:]:
            ratios = [per_frame(a) / per_frame(b) for a, b in zip(runs[ours], runs[anchor])]
            print(f"  {ours:17} / {anchor:6}  cpu/frame ratio (median of rounds) "
                  f"{med(ratios):5.2f}")
    print(flush=True)


if __name__ == "__main__":
    sys.exit(main())
