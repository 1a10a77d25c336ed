#!/usr/bin/env bash
# Builds the tool and redraws the README's pictures from the real windows, off-screen: the main
# window connected to the simulated handset (docs/main-window.png) and the Firmware window during
# a download into it (docs/firmware-window.png).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MX7_BUILD_DIR:-build}"
scripts/build.sh
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build_dir/tests/screenshots/mx7_screenshots" docs
echo "Written: docs/main-window.png docs/firmware-window.png"
