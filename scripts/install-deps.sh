#!/usr/bin/env bash
# Installs the Debian 12 packages Glimmerbox needs to build, run and test.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev zlib1g-dev
  libjpeg62-turbo-dev libasound2-dev libpulse-dev
  libxcb1-dev libxcb-shm0-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-damage0-dev
  libpipewire-0.3-dev
  fonts-ipafont-gothic librsvg2-bin
  # run: Qt's own dialogs and buttons in Japanese
  qt6-translations-l10n
  # packaging, and the validators of the desktop files
  debhelper lintian desktop-file-utils appstream man-db dex
  # tests and benchmarks: independent readers, the X server, the sound server
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  ffmpeg libjpeg-turbo-progs imagemagick python3
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  chromium
  xvfb x11-utils openbox xdotool xterm dbus-daemon weston qt6-wayland
  # an X11 panel's tray (XEmbed), for the tray icon's tests
  trayer
  alsa-utils sox pulseaudio pulseaudio-utils libasound2-plugins
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
# The Wayland capture path: PipeWire, and headless GNOME with its portal for the tests.
bash "$(dirname "$0")/install-wayland-deps.sh"
