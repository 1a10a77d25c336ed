#!/usr/bin/env bash
# Builds everything and starts the configuration tool. When no serial adapter is attached, it
# starts the simulated handset first and names it COM1 in a temporary port map, so the tool
# can be tried by hand: tick Connect in the "Comport Setting" window.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MX7_BUILD_DIR:-build}"
scripts/install-deps.sh
scripts/build.sh
build_dir="$(cd "$build_dir" && pwd)"
tool="$build_dir/config_tool/Wendalith2Config"
# The tool reads and writes its files in its current directory (DM4.cfg, factory.ini, Dump.bin,
# the production log, DM4's log...): it runs in a folder of its own in the build tree, so the
# checkout stays clean.
run_dir="$build_dir/run"
mkdir -p "$run_dir"
cd "$run_dir"
# The firmware download starts DM4 with @DM4.cfg from the current directory; an empty file is
# valid and lets a first download run with DM4's defaults.
[ -e DM4.cfg ] || : > DM4.cfg

shopt -s nullglob
adapters=(/dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM*)
shopt -u nullglob
if [ ${#adapters[@]} -gt 0 ]; then
  exec "$tool" "$@"
fi

port_dir="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$port_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sim_log="$(mktemp -t sim_handset.XXXXXX.log)"
"$build_dir/tests/sim/handset/sim_handset" >"$port_dir/sim_handset.out" 2>"$sim_log" &
sim_pid=$!
device=""
for _ in $(seq 50); do
  device="$(head -n 1 "$port_dir/sim_handset.out")"
  [ -n "$device" ] && break
  sleep 0.1
done
if [ -z "$device" ]; then
  echo "The simulated handset did not start." >&2
  exit 1
fi
ln -s "$device" "$port_dir/COM1"
export MX7_PORT_DIR="$port_dir"
echo "No serial adapter found: COM1 is the simulated handset on $device (its log: $sim_log)."

status=0
"$tool" "$@" || status=$?
exit "$status"
