#!/usr/bin/env bash
# Builds the Debian package from the debian/ folder and checks it with lintian.
# The package lands in build/package/ as glimmerbox_<version>_<arch>.deb.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

version="$(dpkg-parsechangelog -S Version)"
upstream="${version%-*}"
out="$PWD/build/package"
src="$out/glimmerbox-$upstream"
rm -rf "$out"
mkdir -p "$src"
# A copy of the tree without build folders, so that dpkg-buildpackage's
# results next to the source stay inside build/.
tar --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./.cache -cf - . |
  tar -xf - -C "$src"

(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage --build=binary --no-sign)

arch="$(dpkg --print-architecture)"
deb="$out/glimmerbox_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
lintian --fail-on error --display-info "$out/glimmerbox_${version}_${arch}.changes"
echo "$deb"
