# Sourced by the scripts: start_sound_server / stop_sound_server.
#
# Starts a private PulseAudio server that plays a 1000 Hz sine into a null sink
# in real time, and points ALSA's "default" PCM at it through exported
# environment variables only, so everything started afterwards (the tests)
# records that tone. Nothing outside its own temporary folder is touched.
# Sets SOUND_SERVER_PID and SOUND_SERVER_DIR.
#
# Sources for the tests that choose them (the default source stays the 1000 Hz
# one): "testsink.monitor" (what the computer plays: 1000 Hz), "tone440.monitor"
# (a second output playing 440 Hz) and "testmic" (a microphone-like source,
# not a monitor, that hears the 440 Hz), each at an RMS of 0.354 of full scale.

start_sound_server() {
  SOUND_SERVER_PID=""
  # A short path: the server's unix socket path must stay under ~108 bytes.
  SOUND_SERVER_DIR=$(mktemp -d /tmp/gbsnd.XXXXXX)
  local dir=$SOUND_SERVER_DIR
  export PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/state
  export PULSE_COOKIE=$dir/cookie PULSE_CLIENTCONFIG=$dir/client.conf
  export PULSE_SERVER=unix:$dir/native XDG_CONFIG_HOME=$dir/config
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME/alsa"
  echo 'autospawn = no' >"$PULSE_CLIENTCONFIG"
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' \
    >"$XDG_CONFIG_HOME/alsa/asoundrc"
  # The sine alone arrives in 2-second bursts; its sink's monitor looped into a
  # second sink with 40 ms latency is what paces reads at about 40 ms.
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=testsink rate=48000 sink_properties=device.description=TestSpeakers
load-module module-null-sink sink_name=keepalive sink_properties=device.description=Keepalive
suspend-sink testsink 1
suspend-sink keepalive 1
load-module module-null-sink sink_name=tone440 rate=48000 sink_properties=device.description=Tone440
suspend-sink tone440 1
load-module module-sine sink=testsink frequency=1000
load-module module-sine sink=tone440 frequency=440
load-module module-loopback source=testsink.monitor sink=keepalive latency_msec=40 source_dont_move=true sink_dont_move=true
load-module module-loopback source=tone440.monitor sink=keepalive latency_msec=40 source_dont_move=true sink_dont_move=true
load-module module-remap-source source_name=testmic master=tone440.monitor source_properties=device.description=TestMic
suspend-sink testsink 0
suspend-sink tone440 0
suspend-sink keepalive 0
set-default-sink testsink
set-default-source testsink.monitor
PA
  # The timeout is a safety net should the caller never stop the server.
  timeout 21600 pulseaudio --daemonize=no --exit-idle-time=-1 --system=false --realtime=no \
    --high-priority=no --use-pid-file=no --disallow-exit \
    --log-target="file:$dir/pulse.log" -n -F "$dir/server.pa" </dev/null >/dev/null 2>&1 &
  SOUND_SERVER_PID=$!
  local ready=""
  for _ in $(seq 200); do
    if pactl info >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$SOUND_SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  # The first capture read proves the whole path: ALSA default -> plugin -> server.
  if [ -z "$ready" ] ||
    ! timeout 5 arecord -q -D default -f S16_LE -r 16000 -c 2 -s 640 -t raw /dev/null; then
    echo "cannot start the test sound server; its log:" >&2
    cat "$dir/pulse.log" >&2 2>/dev/null || true
    stop_sound_server
    return 1
  fi
}

stop_sound_server() {
  if [ -n "${SOUND_SERVER_PID:-}" ]; then
    kill "$SOUND_SERVER_PID" 2>/dev/null || true
    wait "$SOUND_SERVER_PID" 2>/dev/null || true
    SOUND_SERVER_PID=""
  fi
  if [ -n "${SOUND_SERVER_DIR:-}" ]; then
    rm -rf "$SOUND_SERVER_DIR"
    SOUND_SERVER_DIR=""
  fi
  return 0
}
