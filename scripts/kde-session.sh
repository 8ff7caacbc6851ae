# Sourced after pipewire-session.sh, with its session started:
#   start_kde_session
# Starts headless KDE Plasma's compositor in that session: kwin_wayland with
# its virtual backend (one 1280x720 output, OpenGL through Mesa's llvmpipe)
# and XWayland, then the desktop portal with its KDE backend. The installed
# kwin_wayland carries a file capability (cap_sys_resource) whose exec fails
# as root in a sandbox that may not raise it, so a copy of the binary without
# it, in a folder of the session's, is what runs. Returns 77 (after telling
# why) when KDE cannot start here: kwin or its portal missing, or kwin not
# coming up.
# Exports DISPLAY (kwin's XWayland, also as KDE_SESSION_DISPLAY),
# WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP=KDE and XDG_SESSION_TYPE=wayland.
# stop_pipewire_session stops everything started here; stop_kde_session
# removes the copy.

KDE_PORTAL=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde

kde_unavailable() {
  echo "KDE Plasma cannot start here: $1" >&2
  [ -n "${2:-}" ] && tail -n 20 "$PIPEWIRE_SESSION_DIR/log/$2.log" >&2 2>/dev/null
  stop_pipewire_session
  return 77
}

start_kde_session() {
  local dir=$PIPEWIRE_SESSION_DIR kwin_pid child display=""
  [ -x /usr/bin/kwin_wayland ] || { kde_unavailable "no /usr/bin/kwin_wayland (kwin-wayland)"; return; }
  [ -x "$KDE_PORTAL" ] || { kde_unavailable "no $KDE_PORTAL (xdg-desktop-portal-kde)"; return; }
  KDE_SESSION_DIR=$(mktemp -d /tmp/gbkwin.XXXXXX)
  # cp copies no file capabilities.
  cp /usr/bin/kwin_wayland "$KDE_SESSION_DIR/kwin_wayland"
  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  unset DISPLAY XAUTHORITY
  session_start kwin "$KDE_SESSION_DIR/kwin_wayland" --virtual --xwayland --width 1280 --height 720 \
    --socket wayland-kde --no-lockscreen --no-global-shortcuts --no-kactivities
  kwin_pid=${PIPEWIRE_SESSION_PIDS[-1]}
  wait_until 150 test -S "$dir/wayland-kde" || { kde_unavailable "kwin_wayland did not start" kwin; return; }
  # kwin picks XWayland's display number and hands it to the XWayland it starts.
  for _ in $(seq 100); do
    for child in $(pgrep -P "$kwin_pid"); do
      display=$(tr '\0' '\n' <"/proc/$child/cmdline" 2>/dev/null | grep -m1 '^:[0-9]*$')
      [ -n "$display" ] && break
    done
    [ -n "$display" ] && DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -n "$display" ] && DISPLAY=$display xdpyinfo >/dev/null 2>&1 ||
    { kde_unavailable "kwin's XWayland did not start" kwin; return; }
  export DISPLAY=$display KDE_SESSION_DISPLAY=$display WAYLAND_DISPLAY=wayland-kde
  dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_RUNTIME_DIR KDE_FULL_SESSION KDE_SESSION_VERSION
  session_start portal-kde env QT_QPA_PLATFORM=wayland "$KDE_PORTAL"
  wait_until 100 bus_has_name org.freedesktop.impl.portal.desktop.kde ||
    { kde_unavailable "xdg-desktop-portal-kde did not start" portal-kde; return; }
  start_desktop_portal
}

stop_kde_session() {
  [ -n "${KDE_SESSION_DIR:-}" ] && rm -rf "$KDE_SESSION_DIR"
  return 0
}
