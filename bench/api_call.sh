#!/usr/bin/env bash
# A small API call (clusters list, ~1 KB answer from a loopback stand-in)
# against curl fetching the same URL. Run by hand; needs hyperfine.
# Usage: bench/api_call.sh [build-dir]
set -euo pipefail
build=${1:-build}
home=$(mktemp -d)
log=$home/standin.log
"$build/norvane-standin" --port 0 >"$home/url" 2>"$log" &
standin=$!
trap 'kill $standin 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -s "$home/url" ] && break; sleep 0.1; done
base=$(head -1 "$home/url")
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache NORVANE_SERVER=$base/v1
# Access-token credentials; the first call caches the stand-in's token, as a real session would.
export NORVANE_AUTH_SERVER=$base NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=demo-org
echo "answer size: $(curl -s "$base/v1/clusters" | wc -c) bytes"
"$build/norvane" clusters list >/dev/null
hyperfine -N --warmup 30 --runs ${RUNS:-500} \
  "$build/norvane clusters list" \
  "curl -s $base/v1/clusters"
