#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Glimmerbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
if [ -x build/release/app/glimmerbox ]; then
  exec build/release/app/glimmerbox "$@"
fi
# Until the main window exists, show what the file writers make: a short demo
# movie with sound, a BMP and a JPEG still.
exec build/release/app/glimmerbox-demo "${1:-$HOME/Glimmerbox-demo}"
