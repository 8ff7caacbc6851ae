#!/usr/bin/env bash
# Installs the Debian 12 packages that only the side-by-side benchmarks need:
# the other recorders they compare against (ffmpeg comes with install-deps.sh).
set -euo pipefail

packages=(
  simplescreenrecorder  # bench/app/compare_whole_program.py
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
