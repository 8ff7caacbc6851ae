#!/usr/bin/env bash
# Installs the Debian 12 packages of the Wayland capture path and its test bed:
# PipeWire (library, daemon, session manager), headless GNOME, sway and KDE
# Plasma (kwin) compositors with XWayland, the desktop portal and its GNOME,
# wlroots and KDE backends (the KDE one talks to kwin through Qt's Wayland
# platform plugin), the tools that start and
# look at them, and GStreamer's PipeWire reader for the benchmark.
set -euo pipefail

packages=(
  libpipewire-0.3-dev
  pipewire pipewire-bin wireplumber
  mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome
  sway xdg-desktop-portal-wlr x11-xserver-utils
  kwin-wayland xdg-desktop-portal-kde qtwayland5
  dbus dbus-user-session x11-utils xdotool python3-dbus python3-gi
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
