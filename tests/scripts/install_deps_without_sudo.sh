#!/usr/bin/env bash
# scripts/install-deps.sh run by a normal user on a machine without sudo and with packages
# missing: it must name the missing packages, say how to install them and fail.
set -uo pipefail
script="$1/scripts/install-deps.sh"
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# Only these commands exist: no sudo, a dpkg-query that knows nothing but g++, a normal user.
for tool in grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat > "$bin/dpkg-query" <<'FAKE'
#!/bin/bash
[ "${@: -1}" = "g++" ] && printf 'install ok installed'
exit 0
FAKE
printf '#!/bin/bash\necho 1000\n' > "$bin/id"
printf '#!/bin/bash\necho "apt-get must not run" >&2; exit 99\n' > "$bin/apt-get"
chmod +x "$bin"/*
output=$(PATH="$bin" /bin/bash "$script" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "$output"; exit 1; }
[ "$status" -ne 0 ] || fail "exit status 0"
[ "$status" -ne 99 ] || fail "apt-get was called"
grep -q "Missing packages:.*cmake.*libsodium-dev" <<<"$output" || fail "missing packages not named"
grep -q "g++ " <<<"$output" && fail "an installed package was named"
grep -q "apt-get update && apt-get install" <<<"$output" || fail "no install command shown"
echo "ok"
