#!/usr/bin/env python3
"""Side-by-side recording benchmark of the whole program: Glimmerbox (its main
dialog, as a user records with it) against ffmpeg x11grab and
SimpleScreenRecorder (SSR), on one private 1920x1080 Xvfb, pointer drawn in.

Cases (scene, codec, frames a second):
  quiet-h264-30   printing_terminal: five lines a second on a still screen
  motion-h264-30  moving_picture: the whole screen repainted 30 times a second
  motion-raw-30
  motion-raw-60   also against the floor: one SHM grab + one row flip + one
                  8 MB write, timed by frame_floor in the same run

  h264  ours: H264 compressor (quality and key frames left to the codec)
        ffmpeg: -c:v libx264 -preset ultrafast -crf 23 -pix_fmt yuv420p
        SSR: H.264 (libx264), preset ultrafast, crf 23
  raw   ours: uncompressed (DIB)
        ffmpeg: -c:v rawvideo -pix_fmt bgra
        SSR: codec "other" rawvideo, pixel format bgra

Within a case the sides take turns (ours/preview on, ours/preview off, ffmpeg,
SSR, [floor], ours/preview on, ...). Per run, from the moment the movie file
appears (the start of recording, after each program's own start-up) to the
recorder's end: the recorder's user+sys CPU (/proc, then wait4) and the X
server's CPU change (scheduler nanoseconds; also
shown less what it spends drawing the scene, measured with nobody recording
at the start of each round, per second, times the span's wall time: only
meaningful on a quiet machine, where the scene keeps its pace); the peak RSS
(wait4); frames
stored (every video chunk of the AVI, empty repeat chunks included: see
bench/record/avi_frames.py) and those holding data ("filled": ffmpeg's and
SSR's muxer fill frames not grabbed in time with empty chunks), our late ticks
(of the ticks due), and the CPU the rest of the
machine used meanwhile. Per case: medians per side, and the medians over
rounds of the ratios of (recorder + X server CPU) per stored frame, ours/ffmpeg
and ours/SSR; the load average before and after. The table also gives that
CPU per tick due (the target's frames), which does not depend on how many
frames each side managed to store.

  compare_whole_program.py BUILD_DIR [--quick] [--rounds N] [--seconds S]
                           [--cases C,..] [--display :N]

--quick: one round of 5 s per case. Run it at nice 19 on a shared machine.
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
from compare_with_ffmpeg import SCENES, ffmpeg_grab_command  # noqa: E402
from avi_frames import stored_frames  # noqa: E402

WIDTH, HEIGHT = 1920, 1080

CODECS = {
    # name: (our fourcc, ffmpeg codec args, SSR [output] settings)
    "h264": ("H264", ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt",
                      "yuv420p"],
             ["video_codec=h264", "video_h264_preset=0", "video_h264_crf=23"]),
    "raw": ("DIB", ["-c:v", "rawvideo", "-pix_fmt", "bgra"],
            ["video_codec=other", "video_codec_av=rawvideo", "video_options=pixelformat=bgra"]),
}
CASES = {
    # name: (scene, codec, fps, with the floor)
    "quiet-h264-30": ("quiet", "h264", 30, False),
    "motion-h264-30": ("motion", "h264", 30, False),
    "motion-raw-30": ("motion", "raw", 30, False),
    "motion-raw-60": ("motion", "raw", 60, True),
}
OURS = ["ours/preview on", "ours/preview off"]
PEERS = ["ffmpeg", "SSR"]


def machine_busy_ms():
    """CPU time the whole machine has spent busy (all cores), in ms."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle + iowait
    return (sum(fields[:8]) - idle) * 1000.0 / os.sysconf("SC_CLK_TCK")


def server_cpu_ms(pid):
    """CPU time of every thread of a process, from the scheduler's nanosecond counts."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e6


def load():
    return "/".join(f"{v:.1f}" for v in os.getloadavg())


def reap(p, timeout):
    """Waits for a child; returns (user+sys CPU ms, peak RSS MB). Kills it after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        pid, _, usage = os.wait4(p.pid, os.WNOHANG)
        if pid == p.pid:
            p.returncode = 0  # reaped here; keeps Popen from waiting again
            return (usage.ru_utime + usage.ru_stime) * 1000.0, usage.ru_maxrss / 1024.0
        if time.monotonic() > deadline:
            p.kill()
            deadline = float("inf")
        time.sleep(0.02)


def process_cpu_ms(pid):
    """User+sys CPU of a running process, its ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def follow(p, out, server_pid, timeout, while_recording=None):
    """Follows a recorder from the moment its movie file appears (the start of
    recording for every side, after the program's own start-up) to its end.
    while_recording runs once the file is there. Returns a dict: cpu (ms from
    the file's appearance), total (ms, the whole process), x (the X server's
    ms over the same span as cpu), wall (s of that span), rss (peak MB)."""
    deadline = time.monotonic() + 30
    start = None
    while start is None and time.monotonic() < deadline:
        if os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            break  # ended without recording; reaped below
        if os.path.exists(out):
            start = (process_cpu_ms(p.pid), server_cpu_ms(server_pid), time.monotonic())
        else:
            time.sleep(0.005)
    if start is not None and while_recording:
        while_recording()
    total, rss = reap(p, timeout)
    if start is None:
        start = (0.0, server_cpu_ms(server_pid), time.monotonic())
    return {"cpu": total - start[0], "total": total, "x": server_cpu_ms(server_pid) - start[1],
            "wall": time.monotonic() - start[2], "rss": rss}


def run_plain(cmd, env, out, server_pid, timeout):
    """Runs a recorder to its end; returns (follow's dict, its stdout)."""
    with tempfile.TemporaryFile("w+") as stdout:
        p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.DEVNULL, text=True)
        figures = follow(p, out, server_pid, timeout)
        stdout.seek(0)
        return figures, stdout.read()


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


def free_display():
    for n in range(95, 140):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    sys.exit("no free display")


def ssr_settings(path, out, fps, codec_lines):
    """SSR's settings file (QSettings INI), written afresh for every run since
    SSR saves its own settings back when it quits."""
    with open(path, "w") as f:
        f.write("[input]\naudio_enabled=false\nvideo_area=fixed\n"
                f"video_x=0\nvideo_y=0\nvideo_w={WIDTH}\nvideo_h={HEIGHT}\n"
                f"video_frame_rate={fps}\nvideo_record_cursor=true\nvideo_scale=false\n\n"
                f"[output]\nfile={out}\nadd_timestamp=false\nseparate_files=false\n"
                "container=other\ncontainer_av=avi\nvideo_allow_frame_skipping=true\n" +
                "".join(line + "\n" for line in codec_lines) +
                "\n[record]\nhotkey_enable=false\nshow_recording_area=false\n"
                "sound_notifications_enable=false\n\n[welcome]\nskip_page=true\n")


def run_ssr(work, out, fps, codec_lines, seconds, env, server_pid):
    """Runs SSR hidden, recording from start-up; S seconds after its file
    appears, saves the recording and quits through its stdin commands.
    Returns follow's dict."""
    settings = os.path.join(work, "ssr.conf")
    ssr_settings(settings, out, fps, codec_lines)
    with open(os.path.join(work, "ssr.log"), "w") as log:
        p = subprocess.Popen(["simplescreenrecorder", f"--settingsfile={settings}", "--no-systray",
                              "--start-hidden", "--start-recording"],
                             env=env, stdin=subprocess.PIPE, stdout=log, stderr=log, text=True)

        def save_after_seconds():
            time.sleep(seconds)
            try:
                p.stdin.write("record-save\nquit\n")
                p.stdin.close()
            except BrokenPipeError:
                pass

        return follow(p, out, server_pid, 120 + seconds, save_after_seconds)


def run_floor(build, env, xvfb, work):
    """One frame_floor run: its grab, flip and write times in ms (a dict)."""
    floor = os.path.join(build, "bench", "record", "frame_floor")
    out = subprocess.run([floor, "--server-pid", str(xvfb.pid), "--dir", work], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv)
    return {k: float(v) for k, v in fields.items()} if "sum_ms" in fields else None


def scene_rate_ms_per_s(xvfb, seconds):
    """The X server's CPU per second while the scene runs and nobody records."""
    x0, t0 = server_cpu_ms(xvfb.pid), time.monotonic()
    time.sleep(seconds)
    return (server_cpu_ms(xvfb.pid) - x0) / (time.monotonic() - t0)


def run_side(side, case, args, env, xvfb, work, scene_rate):
    scene, codec, fps, _ = CASES[case]
    fourcc, ffargs, ssr_lines = CODECS[codec]
    out = os.path.join(work, "movie.avi")
    x0, busy0 = server_cpu_ms(xvfb.pid), machine_busy_ms()
    late, inner = None, None
    if side in OURS:
        # The dialog lies beside the screen, as on a second monitor: the peers
        # show no window either (SSR starts hidden).
        cmd = [os.path.join(args.build, "bench", "app", "bench_whole_program"), "--codec", fourcc,
               "--dialog-aside", "--preview", side.split()[-1], "--seconds", str(args.seconds),
               "--fps", str(fps), "--out", out]
        run, stdout = run_plain(cmd, env, out, xvfb.pid, 120 + args.seconds)
        last = (stdout or "").strip().splitlines()[-1:] or [""]
        fields = dict(kv.split("=", 1) for kv in last[0].split() if "=" in kv)
        if "late" in fields:
            late = int(fields["late"]) / (fps * args.seconds)  # of the ticks due
        inner = float(fields["cpu_ms"]) if "cpu_ms" in fields else None
    elif side == "ffmpeg":
        cmd = ffmpeg_grab_command(xvfb.display, WIDTH, HEIGHT, fps, args.seconds, ffargs, out)
        run, _ = run_plain(cmd, env, out, xvfb.pid, 120 + args.seconds)
    else:
        run = run_ssr(work, out, fps, ssr_lines, args.seconds, env, xvfb.pid)
    others = machine_busy_ms() - busy0 - run["total"] - (server_cpu_ms(xvfb.pid) - x0)
    # The server's own work for the scene (drawing it) goes on whoever records.
    xnet = run["x"] - scene_rate * run["wall"]
    frames, filled = stored_frames(out, with_data=True) if os.path.exists(out) else (0, 0)
    size = os.path.getsize(out) if os.path.exists(out) else 0
    if os.path.exists(out):
        os.remove(out)
    run.update({"xnet": max(xnet, 0.0), "frames": frames, "filled": filled, "mb": size / 1e6,
                "others": others, "late": late})
    print(f"  {side:17} cpu {run['cpu']:6.0f} ms ({run['total']:.0f} with start-up)  "
          f"X {run['x']:5.0f} ms ({xnet:.0f} beyond the scene)  frames {frames:4d} "
          f"({filled} filled)  {size / 1e6:6.1f} MB  peak RSS {run['rss']:5.1f} MB  "
          f"others {others:6.0f} ms" + (f"  late {late:.1%}" if late is not None else "") +
          (f"  (record to stop, own count: {inner:.0f} ms)" if inner is not None else ""),
          flush=True)
    return run


def per_frame(run, x="x"):
    return (run["cpu"] + run[x]) / run["frames"] if run["frames"] > 0 else float("inf")


def report(case, runs, floors, target, loads, scene_rates):
    med = statistics.median
    print(f"\n{case}: median per side (CPU = recorder + X server; the scene alone costs the "
          f"X server {med(scene_rates):.0f} ms/s; load average {loads[0]} before, "
          f"{loads[1]} after)")
    print(f"  {'side':17} {'ms/frame':>9} {'ms/tick':>8} {'rec ms':>8} {'X ms':>7} {'stored/target':>14} "
          f"{'filled':>7} {'late':>7} {'peak RSS MB':>12} {'file MB':>8} {'others ms':>10}")
    for side, rs in runs.items():
        lates = [r["late"] for r in rs if r["late"] is not None]
        print(f"  {side:17} {med(per_frame(r) for r in rs):9.2f} "
              f"{med((r['cpu'] + r['x']) / target for r in rs):8.2f} {med(r['cpu'] for r in rs):8.0f} "
              f"{med(r['x'] for r in rs):7.0f} {med(r['frames'] for r in rs) / target:14.1%} "
              f"{med(r['filled'] for r in rs) / target:7.1%} "
              f"{(f'{med(lates):.1%}' if lates else '-'):>7} {med(r['rss'] for r in rs):12.1f} "
              f"{med(r['mb'] for r in rs):8.1f} {med(r['others'] for r in rs):10.0f}")
    for ours in OURS:
        for peer in PEERS:
            ratios = [per_frame(a) / per_frame(b) for a, b in zip(runs[ours], runs[peer])]
            net = [per_frame(a, "xnet") / per_frame(b, "xnet")
                   for a, b in zip(runs[ours], runs[peer])]
            print(f"  {ours:17} / {peer:6}  cpu/frame {med(ratios):5.2f}  "
                  f"(X server beyond the scene only: {med(net):.2f})")
    if floors:
        f = {k: med(fl[k] for fl in floors) for k in floors[0]}
        print(f"  floor per frame: SHM grab {f['grab_ms']:.2f} + row flip {f['flip_ms']:.2f} + "
              f"8 MB write {f['write_ms']:.2f} = {f['sum_ms']:.2f} ms")
        for side, rs in runs.items():
            ratios = [per_frame(r) / fl["sum_ms"] for r, fl in zip(rs, floors)]
            net = [per_frame(r, "xnet") / fl["sum_ms"] for r, fl in zip(rs, floors)]
            print(f"  {side:17} / floor   cpu/frame {med(ratios):5.2f}  "
                  f"(X server beyond the scene only: {med(net):.2f})")
    print(flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true", help="one round of 5 s per case")
    ap.add_argument("--rounds", type=int, default=3, help="rounds of one run per side")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--cases", default=",".join(CASES), help="subset of " + ",".join(CASES))
    ap.add_argument("--display", help="display for the private Xvfb (default: a free one)")
    args = ap.parse_args()
    if args.quick:
        args.rounds, args.seconds = 1, 5
    cases = args.cases.split(",")
    for case in cases:
        if case not in CASES:
            sys.exit(f"unknown case {case}")
    needed = [os.path.join(args.build, "bench", "app", "bench_whole_program"),
              os.path.join(args.build, "bench", "record", "frame_floor")]
    needed += [os.path.join(args.build, "bench", "record", SCENES[CASES[c][0]][0]) for c in cases]
    for tool in needed:
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}: build bench_whole_program, frame_floor, "
                     "moving_picture and printing_terminal first")
    if shutil.which("simplescreenrecorder") is None:
        sys.exit("simplescreenrecorder is not installed (scripts/install-bench-deps.sh)")

    display = args.display or free_display()
    xvfb, env = start_xvfb(display)
    xvfb.display = display
    work = tempfile.mkdtemp(prefix="gbwhole")
    print(f"{WIDTH}x{HEIGHT}, {args.seconds:g} s, {args.rounds} round(s), display {display}",
          flush=True)
    paint = None
    try:
        for case in cases:
            scene, _, fps, with_floor = CASES[case]
            if paint:
                paint.kill()
                paint.wait()
            program, program_args = SCENES[scene]
            paint = subprocess.Popen([os.path.join(args.build, "bench", "record", program)] +
                                     program_args, env=env)
            time.sleep(1)  # the scene's first full paint is not part of any recording
            print(f"{case}: scene {scene}, {fps} fps, target {fps * args.seconds:g} frames",
                  flush=True)
            loads = [load()]
            runs = {side: [] for side in OURS + PEERS}
            floors, scene_rates = [], []
            for _ in range(args.rounds):
                scene_rates.append(scene_rate_ms_per_s(xvfb, min(2.0, args.seconds / 2)))
                for side in runs:
                    runs[side].append(run_side(side, case, args, env, xvfb, work,
                                               scene_rates[-1]))
                if with_floor:
                    floor = run_floor(args.build, env, xvfb, work)
                    if floor:
                        floors.append(floor)
                        print(f"  floor             grab {floor['grab_ms']:.2f} ms  flip "
                              f"{floor['flip_ms']:.2f} ms  write {floor['write_ms']:.2f} ms",
                              flush=True)
            loads.append(load())
            report(case, runs, floors if len(floors) == args.rounds else [],
                   fps * args.seconds, loads, scene_rates)
    finally:
        if paint:
            paint.kill()
            paint.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
