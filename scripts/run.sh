#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Glimmerbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
exec build/release/app/glimmerbox "$@"
