#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the tool set need.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev
  # Qt Multimedia's GStreamer back end cannot create a player without these.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libcups2-dev libsodium-dev libjpeg-dev
  libgtest-dev libgmock-dev
  cups cups-client cups-bsd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
