# Sourced after pipewire-session.sh, with its session started:
#   start_sway_session
# Starts headless sway (software rendering, one 1280x720 output, XWayland) in
# that session, and xdg-desktop-portal-wlr with the desktop portal, choosing
# the one output without a dialog. sway refuses to run as root, so it runs as
# the user nobody in a runtime folder of its own; XWayland lets root's
# programs in (xhost). xdg-desktop-portal-wlr 0.7 needs a dma-buf format that
# software rendering never offers: XDPW_SHM_SHIM names the test shim
# (tests/wayland/xdpw_shm_only.c) that it is started with.
# Exports DISPLAY (sway's XWayland, also as SWAY_SESSION_DISPLAY),
# WAYLAND_DISPLAY, SWAYSOCK_AS (a command prefix that runs swaymsg as sway's
# user), XDG_CURRENT_DESKTOP=sway and XDG_SESSION_TYPE=wayland.
# stop_pipewire_session stops everything started here.

start_sway_session() {
  local dir=$PIPEWIRE_SESSION_DIR sway_dir
  sway_dir=$(mktemp -d /tmp/gbsway.XXXXXX)
  chown nobody:nogroup "$sway_dir"
  chmod 700 "$sway_dir"
  printf 'output HEADLESS-1 mode 1280x720 position 0 0\nxwayland enable\ndefault_border none\n' \
    >"$sway_dir/config"
  chown nobody "$sway_dir/config"
  SWAY_SESSION_DIR=$sway_dir
  local as_sway=(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$sway_dir"
    XDG_RUNTIME_DIR="$sway_dir" PATH=/usr/bin:/bin)
  session_start sway "${as_sway[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 sway -c "$sway_dir/config"
  wait_until 100 test -S "$sway_dir/wayland-1" || { session_failed sway; return 1; }
  local socket display=""
  for _ in $(seq 50); do
    for socket in /tmp/.X11-unix/X*; do
      [ "$(stat -c %u "$socket" 2>/dev/null)" = "$(id -u nobody)" ] && display=:${socket##*/X}
    done
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { session_failed "sway's XWayland"; return 1; }
  "${as_sway[@]}" DISPLAY="$display" xhost +si:localuser:root >/dev/null ||
    { session_failed "xhost on sway's XWayland"; return 1; }
  export DISPLAY=$display SWAY_SESSION_DISPLAY=$display WAYLAND_DISPLAY=$sway_dir/wayland-1
  export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
  unset XAUTHORITY
  SWAYSOCK_AS="${as_sway[*]} SWAYSOCK=$(ls "$sway_dir"/sway-ipc.*.sock)"
  export SWAYSOCK_AS
  mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr"
  printf '[screencast]\noutput_name=HEADLESS-1\nchooser_type=none\n' \
    >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config"
  dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR
  session_start portal-wlr env ${XDPW_SHM_SHIM:+LD_PRELOAD=$XDPW_SHM_SHIM} \
    /usr/libexec/xdg-desktop-portal-wlr ${XDPW_LOG_LEVEL:+-l $XDPW_LOG_LEVEL}
  wait_until 100 bus_has_name org.freedesktop.impl.portal.desktop.wlr ||
    { session_failed xdg-desktop-portal-wlr; return 1; }
  start_desktop_portal
}

# sway's folder goes with the session (it belongs to nobody).
stop_sway_session() {
  [ -n "${SWAY_SESSION_DIR:-}" ] && [ -z "${KEEP_SESSION_LOGS:-}" ] && rm -rf "$SWAY_SESSION_DIR"
  return 0
}
