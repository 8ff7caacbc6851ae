# Sourced by the scripts: starts a private Xvfb unless DISPLAY already works.
# Sets DISPLAY and XVFB_PID (empty when an existing display is used).
start_xvfb() {
  XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  # Xvfb picks a free display number itself and tells it once it accepts
  # connections (a machine shared by several test runs has many taken).
  # -noreset: without it the server resets whenever its last client leaves and
  # refuses the next test's connection for a moment.
  local numbers
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numbers" >/dev/null 2>&1 &
  XVFB_PID=$!
  local _
  for _ in $(seq 200); do
    if [ -s "$numbers" ]; then
      export DISPLAY=":$(head -n1 "$numbers")"
      rm -f "$numbers"
      xdpyinfo >/dev/null 2>&1 && return 0
      break
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numbers"
  kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
  echo "cannot start Xvfb" >&2
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}
