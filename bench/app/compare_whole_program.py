#!/usr/bin/env python3
"""Side-by-side recording benchmark of the whole program: Glimmerbox (its main
dialog, as a user records with it) against ffmpeg x11grab and
SimpleScreenRecorder (SSR), on one private 1920x1080 Xvfb, pointer drawn in.

Cases (scene, codec, frames a second); the moving scene repaints the whole
screen at the case's own rate, so that no side can skip a grab for want of a
change:
  quiet-h264-30   printing_terminal: five lines a second on a still screen
  motion-h264-30  moving_picture: the whole screen repainted every tick
  motion-raw-30   also against the floor
  motion-raw-60   also against the floor

  h264  ours: H264 compressor (quality and key frames left to the codec)
        ffmpeg: -c:v libx264 -preset ultrafast -crf 23 -pix_fmt yuv420p
        SSR: H.264 (libx264), preset ultrafast, crf 23
  raw   ours: uncompressed (DIB)
        ffmpeg bgra: -c:v rawvideo -pix_fmt bgra (through a slow swscale path)
        ffmpeg bgr24: -c:v rawvideo -pix_fmt bgr24 (24-bit frames, no swscale)
        SSR: codec "other" rawvideo, pixel format bgra

Our sides: the main dialog beyond the screen's right edge (as on a second
monitor, so the screen holds only the scene, as for the peers, which show no
window) with the preview on and off, and the dialog on the screen, preview
drawn, as a user with one monitor has it.

Each round runs every side once, in an order that rotates from round to
round. Every side is stopped the same wall time S after its movie file
appears (the start of recording, after each program's own start-up): ours
through a line on its standard input, ffmpeg through its "q" key, SSR
through its stdin commands; ticks due are S times the rate. In the raw cases
the floor (bench/record/frame_floor: one SHM grab and one write of the rows
bottom-up through our own file appender, so with the write policy ours
takes in the same folder) is timed right after each of our runs.

Per run, from the file's appearance to the recorder's end: the recorder's
user+sys CPU (/proc, then wait4) and the X server's CPU change (scheduler
nanoseconds; also shown less what it spends drawing the scene, measured with
nobody recording at the start of each round: only meaningful on a quiet
machine); the peak RSS (wait4); frames stored (every video chunk, empty
repeat chunks included: see bench/record/avi_frames.py) and those holding
data; our late ticks (of the ticks due); the CPU the rest of the machine used
meanwhile. Per case: medians per side, and for each pair of sides the
per-round ratios of (recorder + X server CPU) per stored frame with their
median and spread (lowest to highest); the load average before and after,
and the core count. In the H.264 cases each side's encoder settings, as x264
wrote them into the movie, are printed after its first run, with whether
they match the first side's beyond the thread counts (they must).

  compare_whole_program.py BUILD_DIR [--quick] [--rounds N] [--seconds S]
                           [--cases C,..] [--sides S,..] [--baseline BUILD_DIR]
                           [--display :N] [--dir FOLDER]

--quick: one round of 5 s per case. --dir: where the movies go (default: a
fresh folder under the system's temporary folder). --baseline: a second
build (an older commit) whose program records as further sides named
"base/...", in the same rounds, so that a change is measured before and
after side by side. --sides: only these sides (names as printed), e.g.
"ours/preview off,base/preview off" for a quick before-and-after. Run it at
nice 19 on a shared machine.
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
from compare_with_ffmpeg import SCENES  # noqa: E402
from avi_frames import stored_frames  # noqa: E402

WIDTH, HEIGHT = 1920, 1080

CODECS = {
    # name: (our fourcc, {ffmpeg side: its codec args}, SSR [output] settings)
    "h264": ("H264", {"ffmpeg": ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "23",
                                 "-pix_fmt", "yuv420p"]},
             ["video_codec=h264", "video_h264_preset=0", "video_h264_crf=23"]),
    "raw": ("DIB", {"ffmpeg bgra": ["-c:v", "rawvideo", "-pix_fmt", "bgra"],
                    "ffmpeg bgr24": ["-c:v", "rawvideo", "-pix_fmt", "bgr24"]},
            ["video_codec=other", "video_codec_av=rawvideo", "video_options=pixelformat=bgra"]),
}
CASES = {
    # name: (scene, codec, fps, with the floor)
    "quiet-h264-30": ("quiet", "h264", 30, False),
    "motion-h264-30": ("motion", "h264", 30, False),
    "motion-raw-30": ("motion", "raw", 30, True),
    "motion-raw-60": ("motion", "raw", 60, True),
}
# name: (--preview, dialog beside the screen)
OURS = {"ours/preview on": ("on", True), "ours/preview off": ("off", True),
        "ours/on screen": ("on", False)}


def our_sides(args):
    """Our sides: name -> (build, --preview, dialog beside the screen); the
    baseline's as "base/..." beside today's."""
    sides = {name: (args.build,) + how for name, how in OURS.items()}
    if args.baseline:
        sides.update({"base/" + name.split("/", 1)[1]: (args.baseline,) + how
                      for name, how in OURS.items()})
    return sides


def sides_of(case, args):
    """Our sides, then the peers, for one case; only those asked for."""
    sides = list(args.ours) + list(CODECS[CASES[case][1]][1]) + ["SSR"]
    return [side for side in sides if not args.sides or side in args.sides]


def rotated(sides, round_number):
    """The order of the sides in one round: each round starts one side later."""
    k = round_number % len(sides)
    return sides[k:] + sides[:k]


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


def follow(p, out, server_pid, seconds, stop):
    """Follows a recorder from the moment its movie file appears (the start of
    recording for every side, after the program's own start-up) to its end;
    `seconds` after that moment, stop() tells it to stop. Returns a dict: cpu
    (ms from the file's appearance), total (ms, the whole process), x (the X
    server's ms over the same span as cpu), wall (s of that span), span (s
    from the file's appearance to the stop), rss (peak MB)."""
    deadline = time.monotonic() + 30
    start = None
    while start is None and time.monotonic() < deadline:
        if os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            break  # ended without recording; reaped below
        if os.path.exists(out):
            start = (process_cpu_ms(p.pid), server_cpu_ms(server_pid), time.monotonic())
        else:
            time.sleep(0.002)
    span = 0.0
    if start is not None:
        time.sleep(max(0.0, start[2] + seconds - time.monotonic()))
        span = time.monotonic() - start[2]
        try:
            stop()
        except (BrokenPipeError, OSError):
            pass  # already gone
    total, rss = reap(p, 120 + seconds)
    if start is None:
        start = (0.0, server_cpu_ms(server_pid), time.monotonic())
    return {"cpu": total - start[0], "total": total, "x": server_cpu_ms(server_pid) - start[1],
            "wall": time.monotonic() - start[2], "span": span, "rss": rss}


def run_stopped(cmd, env, out, server_pid, seconds, stop_text):
    """Runs a recorder that stops when stop_text arrives on its standard input;
    returns (follow's dict, its stdout)."""
    with tempfile.TemporaryFile("w+") as stdout:
        p = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=stdout,
                             stderr=subprocess.DEVNULL, text=True)

        def stop():
            p.stdin.write(stop_text)
            p.stdin.close()

        figures = follow(p, out, server_pid, seconds, stop)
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

        def stop():
            p.stdin.write("record-save\nquit\n")
            p.stdin.close()

        return follow(p, out, server_pid, seconds, stop)


def ffmpeg_command(display, fps, seconds, codec_args, out):
    """ffmpeg x11grab of the whole screen, pointer drawn, as the protocol runs
    it; it stops on "q" from its standard input (-t only bounds the run)."""
    return ["ffmpeg", "-y", "-v", "error", "-f", "x11grab", "-draw_mouse", "1",
            "-framerate", str(fps), "-video_size", f"{WIDTH}x{HEIGHT}", "-i", f"{display}+0,0",
            "-t", str(seconds + 5)] + codec_args + [out]


def run_floor(build, env, xvfb, work):
    """One frame_floor run into the movies' folder: a dict of its grab, flip,
    write and rows times in ms (and sum_ms), and its write policy."""
    floor = os.path.join(build, "bench", "record", "frame_floor")
    out = subprocess.run([floor, "--server-pid", str(xvfb.pid), "--dir", work], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv)
    if "sum_ms" not in fields:
        return None
    policy = fields.pop("policy", "?")
    figures = {k: float(v) for k, v in fields.items()}
    figures["policy"] = policy
    print(f"  floor             grab {figures['grab_ms']:.2f} ms  flip {figures['flip_ms']:.2f} "
          f"+ write {figures['write_ms']:.2f} ms, or rows written bottom-up "
          f"{figures['rows_ms']:.2f} ms: {figures['sum_ms']:.2f} ms a frame ({policy}); "
          f"grab and write in turns {figures.get('turns_ms', 0):.2f} ms", flush=True)
    return figures


def scene_rate_ms_per_s(xvfb, seconds):
    """The X server's CPU per second while the scene runs and nobody records."""
    x0, t0 = server_cpu_ms(xvfb.pid), time.monotonic()
    time.sleep(seconds)
    return (server_cpu_ms(xvfb.pid) - x0) / (time.monotonic() - t0)


def run_side(side, case, args, env, xvfb, work, scene_rate):
    scene, codec, fps, _ = CASES[case]
    fourcc, ffmpeg_sides, ssr_lines = CODECS[codec]
    out = os.path.join(work, "movie.avi")
    x0, busy0 = server_cpu_ms(xvfb.pid), machine_busy_ms()
    late, inner = None, None
    due = fps * args.seconds
    if side in args.ours:
        build, preview, aside = args.ours[side]
        cmd = [os.path.join(build, "bench", "app", "bench_whole_program"), "--codec", fourcc,
               "--preview", preview, "--seconds", str(args.seconds + 5), "--stop-on-input",
               "--fps", str(fps), "--out", out] + (["--dialog-aside"] if aside else [])
        run, stdout = run_stopped(cmd, env, out, xvfb.pid, args.seconds, "stop\n")
        last = (stdout or "").strip().splitlines()[-1:] or [""]
        fields = dict(kv.split("=", 1) for kv in last[0].split() if "=" in kv)
        if "late" in fields:
            late = int(fields["late"]) / due
        inner = float(fields["cpu_ms"]) if "cpu_ms" in fields else None
    elif side in ffmpeg_sides:
        cmd = ffmpeg_command(xvfb.display, fps, args.seconds, ffmpeg_sides[side], out)
        run, _ = run_stopped(cmd, env, out, xvfb.pid, args.seconds, "q")
    else:
        run = run_ssr(work, out, fps, ssr_lines, args.seconds, env, xvfb.pid)
    others = machine_busy_ms() - busy0 - run["total"] - (server_cpu_ms(xvfb.pid) - x0)
    # The server's own work for the scene (drawing it) goes on whoever records.
    xnet = run["x"] - scene_rate * run["wall"]
    frames, filled = stored_frames(out, with_data=True) if os.path.exists(out) else (0, 0)
    size = os.path.getsize(out) if os.path.exists(out) else 0
    run.update({"xnet": max(xnet, 0.0), "frames": frames, "filled": filled, "mb": size / 1e6,
                "others": others, "late": late})
    print(f"  {side:17} cpu {run['cpu']:6.0f} ms ({run['total']:.0f} with start-up)  "
          f"X {run['x']:5.0f} ms ({xnet:.0f} beyond the scene)  frames {frames:4d} "
          f"({filled} filled)  {size / 1e6:6.1f} MB  peak RSS {run['rss']:5.1f} MB  "
          f"stop after {run['span']:.3f} s  others {others:6.0f} ms" +
          (f"  late {late:.1%}" if late is not None else "") +
          (f"  (record to stop, own count: {inner:.0f} ms)" if inner is not None else ""),
          flush=True)
    if codec == "h264" and os.path.exists(out):
        note_x264_options(case, side, out)
    if os.path.exists(out):
        os.remove(out)
    return run


def x264_options(path):
    """The settings x264 wrote into a movie (the text of its first SEI), or None."""
    with open(path, "rb") as f:
        head = f.read(4 << 20)
    at = head.find(b"options: ", head.find(b"x264 - core"))
    if head.find(b"x264 - core") < 0 or at < 0:
        return None
    return head[at + len(b"options: "):head.find(b"\0", at)].decode(errors="replace")


def beyond_threads(options):
    """x264's settings less those that say how many threads it ran."""
    return [o for o in options.split()
            if o.split("=")[0] not in ("threads", "lookahead_threads", "sliced_threads", "slices")]


# Per case: side -> x264's settings in its first movie.
x264_seen = {}


def note_x264_options(case, side, path):
    options = x264_options(path)
    seen = x264_seen.setdefault(case, {})
    if options is None or side in seen:
        return
    first = next(iter(seen.values()), options)
    seen[side] = options
    alike = "alike" if beyond_threads(options) == beyond_threads(first) else "NOT ALIKE"
    print(f"    x264 of {side} ({alike} beyond threads): {options}", flush=True)


def per_frame(run, x="x"):
    return (run["cpu"] + run[x]) / run["frames"] if run["frames"] > 0 else float("inf")


def spread(values):
    """median (lowest-highest) [each round's value]"""
    return (f"{statistics.median(values):5.2f} ({min(values):.2f}-{max(values):.2f}) "
            f"[{' '.join(f'{v:.2f}' for v in values)}]")


def report(case, runs, floors, target, loads, scene_rates, ours_sides):
    med = statistics.median
    print(f"\n{case}: median per side (CPU = recorder + X server; the scene alone costs the "
          f"X server {med(scene_rates):.0f} ms/s; load average {loads[0]} before, "
          f"{loads[1]} after; {os.cpu_count()} cores)")
    print(f"  {'side':17} {'ms/frame':>9} {'ms/tick':>8} {'rec ms':>8} {'X ms':>7} "
          f"{'stored/target':>14} {'filled':>7} {'late':>7} {'peak RSS MB':>12} {'file MB':>8} "
          f"{'others ms':>10}")
    for side, rs in runs.items():
        lates = [r["late"] for r in rs if r["late"] is not None]
        print(f"  {side:17} {med(per_frame(r) for r in rs):9.2f} "
              f"{med((r['cpu'] + r['x']) / target for r in rs):8.2f} "
              f"{med(r['cpu'] for r in rs):8.0f} "
              f"{med(r['x'] for r in rs):7.0f} {med(r['frames'] for r in rs) / target:14.1%} "
              f"{med(r['filled'] for r in rs) / target:7.1%} "
              f"{(f'{med(lates):.1%}' if lates else '-'):>7} {med(r['rss'] for r in rs):12.1f} "
              f"{med(r['mb'] for r in rs):8.1f} {med(r['others'] for r in rs):10.0f}")
    print("  cpu/frame ratios per round: median (lowest-highest) [rounds]; in brackets after "
          "'net' the X server counted beyond the scene only")
    ours_run = [side for side in runs if side in ours_sides]
    peers = [side for side in runs if side not in ours_sides]
    for ours in ours_run:
        for peer in peers:
            ratios = [per_frame(a) / per_frame(b) for a, b in zip(runs[ours], runs[peer])]
            net = [per_frame(a, "xnet") / per_frame(b, "xnet")
                   for a, b in zip(runs[ours], runs[peer])]
            print(f"  {ours:17} / {peer:12} {spread(ratios)}  net {med(net):.2f}")
    for ours in ours_run:
        base = "base/" + ours.split("/", 1)[1]
        if ours.startswith("ours/") and base in runs:
            ratios = [per_frame(a) / per_frame(b) for a, b in zip(runs[ours], runs[base])]
            own = [a["cpu"] / a["frames"] / (b["cpu"] / b["frames"])
                   for a, b in zip(runs[ours], runs[base]) if a["frames"] and b["frames"]]
            print(f"  {ours:17} / {base:12} {spread(ratios)}  recorder alone {spread(own)}")
    if floors:
        for ours in ours_run:
            fl = floors[ours]
            print(f"  floor beside {ours}: {med(f['sum_ms'] for f in fl):.2f} ms a frame "
                  f"(grab {med(f['grab_ms'] for f in fl):.2f}, flip + write "
                  f"{med(f['flip_ms'] + f['write_ms'] for f in fl):.2f}, rows "
                  f"{med(f['rows_ms'] for f in fl):.2f}; {fl[0]['policy']})")
            # The floor's grab counts the X server's part of it only; our
            # X figure also holds the scene's drawing, so it is set against
            # the floor both whole and less that drawing.
            ratios = [per_frame(r) / f["sum_ms"] for r, f in zip(runs[ours], fl)]
            net = [per_frame(r, "xnet") / f["sum_ms"] for r, f in zip(runs[ours], fl)]
            print(f"  {ours:17} / floor        {spread(ratios)}  net {spread(net)}")
            if all("turns_ms" in f for f in fl):
                turns = [per_frame(r, "xnet") / f["turns_ms"] for r, f in zip(runs[ours], fl)]
                print(f"  {ours:17} / floor in turns (grab, then write it), net {spread(turns)}")
    print(flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true", help="one round of 5 s per case")
    ap.add_argument("--rounds", type=int, default=3, help="rounds of one run per side")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--cases", default=",".join(CASES), help="subset of " + ",".join(CASES))
    ap.add_argument("--sides", help="only these sides, comma-separated (names as printed)")
    ap.add_argument("--baseline", help="a second build, recorded as the sides base/...")
    ap.add_argument("--display", help="display for the private Xvfb (default: a free one)")
    ap.add_argument("--dir", help="folder for the movies (default: a fresh temporary one)")
    args = ap.parse_args()
    if args.quick:
        args.rounds, args.seconds = 1, 5
    cases = args.cases.split(",")
    args.ours = our_sides(args)
    args.sides = args.sides.split(",") if args.sides else []
    for side in args.sides:
        if side not in args.ours and side != "SSR" and not any(
                side in c[1] for c in CODECS.values()):
            sys.exit(f"unknown side {side}")
    for case in cases:
        if case not in CASES:
            sys.exit(f"unknown case {case}")
    needed = [os.path.join(args.build, "bench", "app", "bench_whole_program"),
              os.path.join(args.build, "bench", "record", "frame_floor")]
    if args.baseline:
        needed.append(os.path.join(args.baseline, "bench", "app", "bench_whole_program"))
    needed += [os.path.join(args.build, "bench", "record", SCENES[CASES[c][0]][0]) for c in cases]
    for tool in needed:
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}: build bench_whole_program, frame_floor, "
                     "moving_picture and printing_terminal first")
    if (not args.sides or "SSR" in args.sides) and shutil.which("simplescreenrecorder") is None:
        sys.exit("simplescreenrecorder is not installed (scripts/install-bench-deps.sh)")

    display = args.display or free_display()
    xvfb, env = start_xvfb(display)
    xvfb.display = display
    work = tempfile.mkdtemp(prefix="gbwhole", dir=args.dir)
    print(f"{WIDTH}x{HEIGHT}, {args.seconds:g} s, {args.rounds} round(s), display {display}, "
          f"movies in {work}, {os.cpu_count()} cores, load average {load()}, "
          f"nice {os.nice(0)}", flush=True)
    paint = None
    try:
        for case in cases:
            scene, _, fps, with_floor = CASES[case]
            if paint:
                paint.kill()
                paint.wait()
            program, program_args = SCENES[scene]
            if scene == "motion":
                program_args = [str(fps)]  # the scene changes at the case's own rate
            paint = subprocess.Popen([os.path.join(args.build, "bench", "record", program)] +
                                     program_args, env=env)
            time.sleep(1)  # the scene's first full paint is not part of any recording
            print(f"{case}: scene {scene} {' '.join(program_args)}, {fps} fps, target "
                  f"{fps * args.seconds:g} frames", flush=True)
            loads = [load()]
            sides = sides_of(case, args)
            runs = {side: [] for side in sides}
            floors = {side: [] for side in sides if side in args.ours}
            scene_rates = []
            for round_number in range(args.rounds):
                scene_rates.append(scene_rate_ms_per_s(xvfb, min(2.0, args.seconds / 2)))
                print(f" round {round_number + 1}, load average {load()}", flush=True)
                for side in rotated(sides, round_number):
                    runs[side].append(run_side(side, case, args, env, xvfb, work,
                                               scene_rates[-1]))
                    if with_floor and side in args.ours:
                        floors[side].append(run_floor(args.build, env, xvfb, work))
            loads.append(load())
            complete = with_floor and all(f is not None for fl in floors.values() for f in fl)
            report(case, runs, floors if complete else {}, fps * args.seconds, loads,
                   scene_rates, args.ours)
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
