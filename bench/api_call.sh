#!/usr/bin/env bash
# A small API call (clusters list, ~1 KB answer from a loopback stand-in)
# against curl fetching the same URL. Run by hand; needs hyperfine.
# Two things to know when reading the figures: we ask for gzip (as Go's client
# does) and the stand-in compresses our answer, which adds about 0.25 ms of
# server time that `curl -s` never asks for; and hyperfine runs one command's
# runs, then the other's, so a machine whose speed drifts over seconds (a
# shared VM) moves single runs by +-10%. ABAB=N alternates the two commands N
# times instead and prints the ratio of their mean wall times.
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
export NORVANE_AUTH_SERVER=$base NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=3f6c9a2e-1b7d-4e58-a0c4-9d2b6e8f1a37
echo "answer size: $(curl -s --oauth2-bearer demo-token "$base/v1/clusters" | wc -c) bytes"
"$build/norvane" clusters list >/dev/null
"$build/norvane" clusters list -o json >"$home/ours.json"
curl -s --oauth2-bearer demo-token "$base/v1/clusters" >"$home/curl.json"
python3 "$(dirname "$0")/same_json.py" "$home/ours.json" "$home/curl.json"
echo "the answers agree" >&2
if [ -n "${ABAB:-}" ]; then
  python3 - "$ABAB" "$build/norvane clusters list" "curl -s --oauth2-bearer demo-token $base/v1/clusters" <<'PY'
import os, subprocess, sys, time
rounds, cmds = int(sys.argv[1]), [c.split() for c in sys.argv[2:]]
null = open(os.devnull, "w")
totals = [0, 0]
for _ in range(rounds):
    for k, cmd in enumerate(cmds):
        start = time.perf_counter_ns()
        subprocess.run(cmd, stdout=null, check=True)
        totals[k] += time.perf_counter_ns() - start
print("alternated %d times: norvane %.3f ms, curl %.3f ms, ratio %.3f"
      % (rounds, totals[0] / rounds / 1e6, totals[1] / rounds / 1e6, totals[0] / totals[1]))
PY
  exit
fi
hyperfine -N --warmup 30 --runs ${RUNS:-500} \
  "$build/norvane clusters list" \
  "curl -s --oauth2-bearer demo-token $base/v1/clusters"
