#!/usr/bin/env bash
# Runs one command inside a private session started for it and stopped after it
# (by the process ids started), and exits with the command's status.
#   scripts/with-wayland-session.sh pipewire COMMAND...
#       a session bus, PipeWire and WirePlumber (for a fake portal and test
#       nodes), and a private Xvfb for the recorder's capture window
#   scripts/with-wayland-session.sh gnome[:SCALE] COMMAND...
#       the same, plus headless GNOME (mutter with one 1280x720 virtual monitor
#       at SCALE, 1 by default, and XWayland) and the desktop portal with its
#       GNOME backend; DISPLAY and XAUTHORITY name mutter's XWayland
#   scripts/with-wayland-session.sh sway COMMAND...
#       the same with headless sway (software rendering, XWayland) and
#       xdg-desktop-portal-wlr; see sway-session.sh
#   scripts/with-wayland-session.sh kde COMMAND...
#       the same with headless KDE Plasma (kwin_wayland's virtual backend,
#       XWayland) and xdg-desktop-portal-kde; see kde-session.sh. Exits with 77
#       (skipped) when KDE cannot start here
# KEEP_SESSION_LOGS=1 keeps the session's folder (logs) after the end.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kind=${1:?pipewire, gnome[:SCALE], sway or kde}
shift
source "$here/pipewire-session.sh"
source "$here/xvfb.sh"
XVFB_PID=""
trap 'stop_xvfb; stop_pipewire_session; declare -F stop_sway_session >/dev/null && stop_sway_session
  declare -F stop_kde_session >/dev/null && stop_kde_session' EXIT
start_pipewire_session || exit 1
case "$kind" in
  pipewire)
    unset DISPLAY XAUTHORITY
    start_xvfb || exit 1
    ;;
  gnome | gnome:*)
    source "$here/gnome-session.sh"
    scale=1
    [[ "$kind" == gnome:* ]] && scale=${kind#gnome:}
    start_gnome_session "$scale" || exit 1
    ;;
  sway)
    source "$here/sway-session.sh"
    start_sway_session || exit 1
    ;;
  kde)
    source "$here/kde-session.sh"
    start_kde_session || exit $?
    ;;
  *) echo "unknown session kind $kind" >&2; exit 2 ;;
esac
"$@"
