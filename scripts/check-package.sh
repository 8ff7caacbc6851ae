#!/usr/bin/env bash
# Installs the package that scripts/package.sh built, starts the program from
# its desktop entry (dex) under Xvfb and openbox, records a short movie through
# the main window and reads it back with ffprobe, then removes the package with
# --purge and checks that none of its files is left. It changes the system, so
# it is for CI or a scratch machine.
#   scripts/check-package.sh [path/to/glimmerbox_VERSION_ARCH.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "${1:-$(ls build/package/glimmerbox_*.deb | head -1)}")"
id=io.github.quillfen.Glimmerbox
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
fail() { echo "check-package: $*" >&2; exit 1; }

echo "=== install $deb"
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "$deb"
mapfile -t files < <(dpkg -L glimmerbox)
version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u GLIMMERBOX_SCREEN \
  glimmerbox --version)"
[ "$version" = "Glimmerbox Version 2.6
画面の読み取り: x11" ] || fail "--version printed '$version'"
man -w glimmerbox >/dev/null || fail "man cannot find the manual page"

echo "=== start from the desktop entry and record"
work="$(mktemp -d)"
source scripts/xvfb.sh
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
openbox >/dev/null 2>&1 &
openbox_pid=$!
export XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS=disabled:
dex "/usr/share/applications/$id.desktop"

visible_window() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -1; }
main=""
for _ in $(seq 600); do  # up to a minute for a start on a busy machine
  main="$(visible_window '^Glimmerbox$')"
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
pid="$(xdotool getwindowpid "$main")"
[ "$(readlink "/proc/$pid/exe")" = /usr/bin/glimmerbox ] || fail "the window is not the installed program's"

# Out of the way of the main window's controls.
xdotool windowmove "$(visible_window '^Display Capture Window$')" 1200 600
sleep 0.5
# The controls of the main tab, from the window's top left corner: the movie
# file name box, the start and the stop button.
eval "$(xwininfo -id "$main" | awk '/Absolute upper-left X/{print "x=" $NF} /Absolute upper-left Y/{print "y=" $NF}')"
movie="$work/desktop-entry.avi"
xdotool mousemove $((x + 152)) $((y + 275)) click 1
sleep 0.3
xdotool type --delay 20 "$movie"
xdotool mousemove $((x + 34)) $((y + 305)) click 1
sleep 3
xdotool mousemove $((x + 66)) $((y + 305)) click 1
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not close"
[ -f "$movie" ] || fail "no movie was recorded"
frames="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$movie")"
echo "recorded $movie: $frames frames, $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie") s"
# About three seconds at the default 20 frames per second.
[ "${frames:-0}" -ge 20 ] || fail "the movie holds only '$frames' frames"
[ -f "$XDG_CONFIG_HOME/Quillfen/Glimmerbox.reg" ] || fail "the settings were not saved on close"

echo "=== remove with --purge"
$sudo apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -q glimmerbox
status="$(dpkg-query -W -f='${db:Status-Status}' glimmerbox 2>/dev/null || true)"
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still holds the package: $status"
for f in "${files[@]}"; do
  if [ -f "$f" ] || [ -L "$f" ]; then fail "left behind: $f"; fi
done
for d in /usr/share/doc/glimmerbox; do
  [ -e "$d" ] && fail "left behind: $d"
done
echo "check-package: passed"
