#!/usr/bin/env bash
# Installs the Debian 12 packages that only the side-by-side benchmarks need:
# the other recorders they compare against (ffmpeg comes with install-deps.sh).
# Idempotent and non-interactive; asks apt only for what is missing.
set -euo pipefail

packages=(
  simplescreenrecorder  # bench/app/compare_whole_program.py
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q "${missing[@]}"
