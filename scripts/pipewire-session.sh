# Sourced by the scripts: start_pipewire_session / stop_pipewire_session.
#
# Starts a private session: its own runtime folder (XDG_RUNTIME_DIR), a D-Bus
# session bus, a PipeWire daemon and its session manager (WirePlumber, which
# links a consumer to the node it asks for). Everything started afterwards
# talks to these and nothing of the machine's own session is touched; they are
# stopped by the process ids started here. Works as root and as a user.
# Sets PIPEWIRE_SESSION_DIR and exports XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS.

PIPEWIRE_SESSION_PIDS=()

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts a program in the background with its output in the session's log
# folder, and remembers its process id for the stop.
session_start() {
  local log=$1
  shift
  "$@" </dev/null >>"$PIPEWIRE_SESSION_DIR/log/$log.log" 2>&1 &
  PIPEWIRE_SESSION_PIDS+=($!)
}

bus_has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

start_pipewire_session() {
  # A short path: unix socket paths must stay under ~108 bytes.
  PIPEWIRE_SESSION_DIR=$(mktemp -d /tmp/gbpw.XXXXXX)
  chmod 700 "$PIPEWIRE_SESSION_DIR"
  mkdir -p "$PIPEWIRE_SESSION_DIR"/{log,config,state,data,cache}
  export XDG_RUNTIME_DIR=$PIPEWIRE_SESSION_DIR
  export XDG_CONFIG_HOME=$PIPEWIRE_SESSION_DIR/config XDG_STATE_HOME=$PIPEWIRE_SESSION_DIR/state
  export XDG_DATA_HOME=$PIPEWIRE_SESSION_DIR/data XDG_CACHE_HOME=$PIPEWIRE_SESSION_DIR/cache
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR WAYLAND_DISPLAY
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$PIPEWIRE_SESSION_DIR/bus"
  session_start dbus dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile
  wait_until 50 test -S "$PIPEWIRE_SESSION_DIR/bus" || { session_failed "the session bus"; return 1; }
  session_start pipewire pipewire
  wait_until 50 test -S "$PIPEWIRE_SESSION_DIR/pipewire-0" || { session_failed "pipewire"; return 1; }
  session_start wireplumber wireplumber
  # WirePlumber is ready once its client shows in PipeWire.
  wait_until 100 sh -c 'pw-cli ls Client | grep -qi wireplumber' ||
    { session_failed "wireplumber"; return 1; }
}

session_failed() {
  echo "cannot start $1; the logs:" >&2
  tail -n 20 "$PIPEWIRE_SESSION_DIR"/log/*.log >&2 2>/dev/null || true
  stop_pipewire_session
}

# The portal's front end, once a desktop's back end is on the bus.
start_desktop_portal() {
  session_start portal /usr/libexec/xdg-desktop-portal -r
  wait_until 100 bus_has_name org.freedesktop.portal.Desktop ||
    { session_failed xdg-desktop-portal; return 1; }
}

stop_pipewire_session() {
  local i
  # Last started first: the compositor before PipeWire before the bus.
  for ((i = ${#PIPEWIRE_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${PIPEWIRE_SESSION_PIDS[$i]}" 2>/dev/null || true
  done
  for ((i = ${#PIPEWIRE_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    wait "${PIPEWIRE_SESSION_PIDS[$i]}" 2>/dev/null || true
  done
  PIPEWIRE_SESSION_PIDS=()
  if [ -n "${PIPEWIRE_SESSION_DIR:-}" ] && [ -z "${KEEP_SESSION_LOGS:-}" ]; then
    rm -rf "$PIPEWIRE_SESSION_DIR"
  fi
  PIPEWIRE_SESSION_DIR=""
  return 0
}
