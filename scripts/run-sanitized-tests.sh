#!/usr/bin/env bash
# Builds the whole suite once more with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $MX7_ASAN_BUILD_DIR) and runs every test there; any report fails the run.
# Then replays the fuzz corpora through libFuzzer builds of the fuzz targets when clang is
# present (build-fuzz/); without clang the sanitized suite has already replayed them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${MX7_ASAN_BUILD_DIR:-build-asan}"
cmake -S . -B "$build_dir" -G Ninja -DMX7_SANITIZE=ON
cmake --build "$build_dir" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600

if command -v clang++-14 >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1; then
  scripts/fuzz.sh --replay
else
  echo "clang is not installed: the libFuzzer replay is skipped (the corpora ran through the plain driver)"
fi
