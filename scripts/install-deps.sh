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
  # The window tests hand the tool window-system events (close requests, clicks).
  qt6-base-private-dev
  cups cups-client cups-bsd
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "sudo is not available: install them as root with" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
