#!/usr/bin/env bash
# Installs what is missing, checks that every C++ file is laid out by
# clang-format, builds and runs every test: the release build, then the
# AddressSanitizer/UBSan and ThreadSanitizer builds. Starts its own Xvfb
# and test sound server and stops them afterwards.
#   scripts/test.sh              all three builds
#   scripts/test.sh release      one build
#   SESSION_BUS=private scripts/test.sh   with a private D-Bus session bus (default: none)
#   SESSION_BUS=both scripts/test.sh      no bus, then the desktop tests of one build
#                                         once more with a private bus (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The layout first: it takes a second and needs no build.
bash scripts/check-format.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release asan tsan)

source scripts/xvfb.sh
source scripts/sound-server.sh
SESSION_BUS_PID=""
stop_session_bus() {
  [ -n "$SESSION_BUS_PID" ] && kill "$SESSION_BUS_PID" 2>/dev/null
  SESSION_BUS_PID=""
  return 0
}
start_session_bus() {
  local bus_info
  bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
  SESSION_BUS_PID=$(sed -n 2p <<<"$bus_info")
}
trap 'stop_sound_server; stop_xvfb; stop_session_bus' EXIT
start_xvfb
start_sound_server

# The session bus is chosen, never inherited from the desktop the script runs in:
#   SESSION_BUS=none (default)  no bus
#   SESSION_BUS=private         a private bus of this run, as on a desktop
#   SESSION_BUS=both            no bus; then the tests that open windows (label x11),
#                               the ones through which Qt talks to the bus, run again
#                               with a private bus in one build: tsan when it is among
#                               the builds (races in our code around the bus show only
#                               there), else the last one
session_bus="${SESSION_BUS:-none}"
case "$session_bus" in
  none | both) export DBUS_SESSION_BUS_ADDRESS="disabled:" ;;
  private) start_session_bus ;;
  *) echo "SESSION_BUS is none, private or both" >&2; exit 2 ;;
esac
echo "session bus: ${SESSION_BUS:-none}"

# A test that fails is run once more on its own: timing tests on a shared,
# noisy machine can miss once. The first failure's report is kept and shown in
# the summary either way, so a test that needed the second run stays visible.
failed=()
passes=()
# Runs ctest for one pass ($1: its name, $2: the build, then ctest's own options) and
# keeps its reports in build/<build>/<pass>.first and .final before another pass
# in the same build replaces ctest's logs.
run_pass() {
  local pass="$1" preset="$2"
  shift 2
  local first="build/$preset/$pass.first" final="build/$preset/$pass.final"
  passes+=("$pass:$preset")
  rm -f "$first" "$final"
  if ! ctest --preset "$preset" -j2 --output-on-failure "$@"; then
    python3 scripts/print-test-failures.py "build/$preset" > "$first"
    if [ ! -s "$first" ]; then
      failed+=("$pass")  # ctest itself failed: nothing to run again
      echo "FAILED: ctest did not run the tests" > "$final"
      return
    fi
    echo "=== $pass: running the failed tests again ==="
    if ! ctest --preset "$preset" --rerun-failed --output-on-failure; then
      failed+=("$pass")
      python3 scripts/print-test-failures.py "build/$preset" > "$final"
      echo "FAILED: $(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')" >> "$final"
    fi
  fi
}

for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  bash scripts/build.sh "$preset"
  run_pass "$preset" "$preset"
done

if [ "$session_bus" = both ]; then
  bus_preset="${presets[-1]}"
  [[ " ${presets[*]} " == *" tsan "* ]] && bus_preset=tsan
  echo "=== $bus_preset with a session bus ==="
  start_session_bus
  run_pass "$bus_preset+bus" "$bus_preset" -L x11
  stop_session_bus
fi

# Reports first, then one line per pass: CI often keeps only the tail of the log.
for entry in "${passes[@]}"; do
  pass="${entry%%:*}" preset="${entry#*:}"
  if [ -s "build/$preset/$pass.final" ]; then
    cat "build/$preset/$pass.final"
  elif [ -s "build/$preset/$pass.first" ]; then
    cat "build/$preset/$pass.first"
  fi
done
echo "=== summary ==="
for entry in "${passes[@]}"; do
  pass="${entry%%:*}" preset="${entry#*:}"
  if [[ " ${failed[*]} " == *" $pass "* ]]; then
    echo "$pass: FAILED: $(tail -n1 "build/$preset/$pass.final" 2>/dev/null | sed 's/^FAILED: //')"
  elif [ -s "build/$preset/$pass.first" ]; then
    echo "$pass: passed; failed once, passed when run again: $(sed -n 's/^--- [^:]*: //p' "build/$preset/$pass.first" | tr '\n' ' ')"
  else
    echo "$pass: passed"
  fi
done
[ ${#failed[@]} -eq 0 ]
