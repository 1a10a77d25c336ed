#!/usr/bin/env bash
# Configures and builds everything into build/ (or $MX7_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MX7_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" -j "$(nproc)"
