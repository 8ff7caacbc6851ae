#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build, then
# the AddressSanitizer/UBSan and ThreadSanitizer builds. Starts its own Xvfb
# and test sound server and stops them afterwards.
#   scripts/test.sh              all three builds
#   scripts/test.sh release      one build
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release asan tsan)

source scripts/xvfb.sh
source scripts/sound-server.sh
trap 'stop_sound_server; stop_xvfb' EXIT
start_xvfb
start_sound_server

failed=()
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  bash scripts/build.sh "$preset"
  ctest --preset "$preset" -j2 --output-on-failure || failed+=("$preset")
done

echo "=== summary ==="
for preset in "${presets[@]}"; do
  if [[ " ${failed[*]} " == *" $preset "* ]]; then
    echo "$preset: FAILED"
    python3 scripts/print-test-failures.py "build/$preset"
  else
    echo "$preset: passed"
  fi
done
[ ${#failed[@]} -eq 0 ]
