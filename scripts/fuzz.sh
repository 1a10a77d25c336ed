#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang and libFuzzer into build-fuzz/ (or
# $MX7_FUZZ_BUILD_DIR).
#   scripts/fuzz.sh --replay             runs every target once over its seed corpus
#   scripts/fuzz.sh SECONDS [TARGET...]  fuzzes the targets (default: all) in parallel for
#                                        SECONDS each; new inputs go to build-fuzz/corpus/<target>/,
#                                        findings to build-fuzz/findings/<target>/, the log of each
#                                        run to build-fuzz/logs/<target>.log
# A target's flags beyond these (such as -max_len) are in tests/fuzz/corpus/<target>.options,
# one a line.
# A finding is a crash, a sanitizer report, a time-out or running out of memory; put each one,
# once mended, into tests/fuzz/corpus/<target>/ as <name>.bin so that every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir="${MX7_FUZZ_BUILD_DIR:-build-fuzz}"
compiler=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$compiler" ]; then
  echo "clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ $# -lt 1 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DMX7_FUZZ=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ "$1" = "--replay" ]; then
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
  exit
fi

seconds=$1
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/targets/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cd "$build_dir"
mkdir -p logs
pids=()
for target in "${targets[@]}"; do
  mkdir -p "corpus/$target" "findings/$target"
  options=()
  if [ -f "$root/tests/fuzz/corpus/$target.options" ]; then
    mapfile -t options < <(grep '^-' "$root/tests/fuzz/corpus/$target.options")
  fi
  ./tests/fuzz/"fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="findings/$target/" "${options[@]}" \
    "corpus/$target" "$root/tests/fuzz/corpus/$target" >"logs/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "logs/$target.log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "logs/$target.log" | tail -1 | grep -o '[0-9]*' || echo "?")
  findings=$(find "findings/$target" -type f | wc -l)
  printf '%-20s executions %-12s coverage %-6s findings %s\n' "$target" "$runs" "$cov" "$findings"
done
exit $status
