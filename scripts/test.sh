#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build, then
# the AddressSanitizer/UBSan and ThreadSanitizer builds. Starts its own Xvfb
# and test sound server and stops them afterwards.
#   scripts/test.sh              all three builds
#   scripts/test.sh release      one build
#   SESSION_BUS=private scripts/test.sh   with a private D-Bus session bus (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release asan tsan)

source scripts/xvfb.sh
source scripts/sound-server.sh
SESSION_BUS_PID=""
stop_session_bus() {
  [ -n "$SESSION_BUS_PID" ] && kill "$SESSION_BUS_PID" 2>/dev/null
  return 0
}
trap 'stop_sound_server; stop_xvfb; stop_session_bus' EXIT
start_xvfb
start_sound_server

# The session bus is chosen, never inherited from the desktop the script runs in:
#   SESSION_BUS=none (default)  no bus: the D-Bus library, which the sanitizers
#                               cannot see into, reports races and leaks of its own
#   SESSION_BUS=private         a private bus of this run, as on a desktop
case "${SESSION_BUS:-none}" in
  none) export DBUS_SESSION_BUS_ADDRESS="disabled:" ;;
  private)
    bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null)
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
    SESSION_BUS_PID=$(sed -n 2p <<<"$bus_info")
    ;;
  *) echo "SESSION_BUS is none or private" >&2; exit 2 ;;
esac
echo "session bus: ${SESSION_BUS:-none}"

# A test that fails is run once more on its own: timing tests on a shared,
# noisy machine can miss once. The first failure's report is kept and shown in
# the summary either way, so a test that needed the second run stays visible.
failed=()
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  bash scripts/build.sh "$preset"
  report="build/$preset/first-failures.txt"
  rm -f "$report"
  if ! ctest --preset "$preset" -j2 --output-on-failure; then
    python3 scripts/print-test-failures.py "build/$preset" > "$report"
    if [ ! -s "$report" ]; then
      failed+=("$preset")  # ctest itself failed: nothing to run again
      continue
    fi
    echo "=== $preset: running the failed tests again ==="
    ctest --preset "$preset" --rerun-failed --output-on-failure || failed+=("$preset")
  fi
done

# Reports first, then one line per build: CI often keeps only the tail of the log.
for preset in "${presets[@]}"; do
  if [[ " ${failed[*]} " == *" $preset "* ]]; then
    python3 scripts/print-test-failures.py "build/$preset"
  elif [ -s "build/$preset/first-failures.txt" ]; then
    cat "build/$preset/first-failures.txt"
  fi
done
echo "=== summary ==="
for preset in "${presets[@]}"; do
  if [[ " ${failed[*]} " == *" $preset "* ]]; then
    echo "$preset: FAILED: $(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')"
  elif [ -s "build/$preset/first-failures.txt" ]; then
    echo "$preset: passed; failed once, passed when run again: $(sed -n 's/^--- [^:]*: //p' "build/$preset/first-failures.txt" | tr '\n' ' ')"
  else
    echo "$preset: passed"
  fi
done
[ ${#failed[@]} -eq 0 ]
