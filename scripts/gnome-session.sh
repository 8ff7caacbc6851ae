# Sourced after pipewire-session.sh, with its session started:
#   start_gnome_session [SCALE]
# Starts headless GNOME in that session: mutter with one 1280x720 virtual
# monitor (and XWayland, which mutter starts itself), then the desktop portal
# with its GNOME backend. A scaled monitor is 1920x1080 (SCALE 2: 960x540 logical;
# mutter allows no scale that leaves less than 800x480). GNOME_MONITOR_SIZE=WxH
# sets another size.
# Exports DISPLAY and XAUTHORITY (mutter's XWayland; DISPLAY also as
# GNOME_SESSION_DISPLAY), WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland and
# GNOME_SESSION_SCALE. stop_pipewire_session
# stops everything started here.

start_gnome_session() {
  local scale=${1:-1} size=${GNOME_MONITOR_SIZE:-1280x720}
  [ "$scale" != 1 ] && size=${GNOME_MONITOR_SIZE:-1920x1080}
  local dir=$PIPEWIRE_SESSION_DIR
  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
  unset DISPLAY XAUTHORITY
  # Settings from a key file of the session (no settings daemon here). Scaled
  # monitors are laid out in logical pixels, as on a GNOME desktop with a
  # scaled monitor: XWayland's root is the logical size, the stream physical.
  export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "'scale-monitor-framebuffer'" \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  if [ "$scale" != 1 ]; then
    write_monitors_xml "$scale" "$size" >"$XDG_CONFIG_HOME/monitors.xml"
  fi
  session_start mutter mutter --headless --wayland --virtual-monitor "$size" \
    --wayland-display=wayland-gb
  wait_until 200 bus_has_name org.gnome.Mutter.ScreenCast || { session_failed mutter; return 1; }
  wait_until 200 grep -q 'Using public X11 display' "$dir/log/mutter.log" ||
    { session_failed "mutter's XWayland"; return 1; }
  export DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/log/mutter.log" | head -n1)
  export XAUTHORITY=$(ls "$dir"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
  # GNOME_SESSION_DISPLAY keeps XWayland's name for test programs that point
  # DISPLAY at a server of their own.
  export WAYLAND_DISPLAY=wayland-gb GNOME_SESSION_SCALE=$scale GNOME_SESSION_DISPLAY=$DISPLAY
  wait_until 100 xdpyinfo || { session_failed "XWayland"; return 1; }
  dbus-update-activation-environment DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR GSETTINGS_BACKEND
  session_start portal-gnome /usr/libexec/xdg-desktop-portal-gnome
  wait_until 100 bus_has_name org.freedesktop.impl.portal.desktop.gnome ||
    { session_failed xdg-desktop-portal-gnome; return 1; }
  start_desktop_portal
}

# mutter's monitor configuration for the virtual monitor: its scale and size.
write_monitors_xml() {
  cat <<XML
<monitors version="2">
  <configuration>
    <layoutmode>logical</layoutmode>
    <logicalmonitor>
      <x>0</x><y>0</y><scale>$1</scale><primary>yes</primary>
      <monitor>
        <monitorspec>
          <connector>Meta-0</connector><vendor>MetaVendor</vendor>
          <product>MetaVirtualMonitor</product><serial>0x00</serial>
        </monitorspec>
        <mode><width>${2%x*}</width><height>${2#*x}</height><rate>60.000</rate></mode>
      </monitor>
    </logicalmonitor>
  </configuration>
</monitors>
XML
}
