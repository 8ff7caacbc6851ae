#!/usr/bin/env bash
# Installs the build into a scratch folder and checks the tree a desktop sees:
# AppStream's own check of the installed metainfo, desktop entry and icons, the
# icon sizes, and the installed program answering --version without a display.
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

id=io.github.quillfen.Glimmerbox
fail() { echo "$*"; exit 1; }
for f in bin/glimmerbox "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg" share/man/man1/glimmerbox.1; do
  [ -f "$root/usr/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "not installed: $png"
  got="$(identify -format '%wx%h' "$png")"
  [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done
# The validators pass hints and infos with a zero exit: they fail the check too.
hints="$(desktop-file-validate "$root/usr/share/applications/$id.desktop")"
[ -z "$hints" ] || fail "$hints"
# The tree's own check also finds the desktop entry the metainfo launches.
report="$(appstreamcli validate-tree --no-net --strict "$root")" || fail "$report"
grep -q "$id.metainfo.xml" <<<"$report" || fail "no metainfo found in the tree: $report"

version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u GLIMMERBOX_SCREEN \
  "$root/usr/bin/glimmerbox" --version)"
[ "$version" = "Glimmerbox Version 2.6
画面の読み取り: x11" ] || fail "--version printed: $version"
