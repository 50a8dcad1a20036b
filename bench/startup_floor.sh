#!/usr/bin/env bash
# Start-up against its floor: `norvane --version` and a cached `auth get-token`
# (what kubectl runs before each request) against a static C program that
# prints one line, the least any program can do. One hyperfine run (-N, no
# shell) for all three; instructions from callgrind beside it (the same count
# whatever else the machine does). norvane's answers are checked first.
# Usage: bench/startup_floor.sh [path/to/norvane]   (run by hand; needs gcc, hyperfine, valgrind)
set -euo pipefail
bin=$(realpath "${1:-build/norvane}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <stdio.h>\nint main(void) { puts("norvane version 0.0.0"); return 0; }\n' >"$work/floor.c"
gcc -O2 -static -o "$work/floor" "$work/floor.c"
home=$work/home
mkdir -p "$home/.config/norvane" "$home/.cache/norvane"
org=0a1b2c3d-0000-4000-8000-000000000001
# The token server is a closed port: a run that missed the cache would fail, not measure a request.
printf '{"profiles":{"default":{"type":"token","organization_id":"%s","token_id":"id","token_secret":"s","auth_server":"http://127.0.0.1:9"}}}\n' \
  "$org" >"$home/.config/norvane/credentials.json"
printf '{"profiles":{"default":{"token":"cached-token","type":"Bearer","expires":"2099-01-01T00:00:00Z"}}}\n' \
  >"$home/.cache/norvane/cache.json"
export HOME=$home
unset XDG_CONFIG_HOME XDG_CACHE_HOME

version=$("$bin" --version)
[[ $version == norvane* ]] || { echo "unexpected --version answer: $version" >&2; exit 1; }
token=$("$bin" auth get-token)
[[ $token == *'"token":"cached-token"'* ]] || { echo "get-token missed the cache: $token" >&2; exit 1; }
echo "answers: '$version'; get-token gives the cached token" >&2

for cmd in "$work/floor" "$bin --version" "$bin auth get-token"; do
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $cmd 2>&1 >/dev/null | sed -n 's/.*refs: *//p')
  echo "instructions of '${cmd/#$work\//}': $n" >&2
done
hyperfine -N --warmup 50 --runs "${RUNS:-1000}" \
  -n floor "$work/floor" \
  -n "norvane --version" "$bin --version" \
  -n "norvane auth get-token" "$bin auth get-token"
