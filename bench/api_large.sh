#!/usr/bin/env bash
# A large API answer (clusters list, ~51 MB of records) printed as JSON into a
# pipe, against `curl -s URL | jq .` on the same answer: time (one hyperfine
# run, both sides) and peak memory. The answers are compared first.
# Run by hand; needs hyperfine, jq, python3 and GNU time.
# Usage: bench/api_large.sh [build-dir] [megabytes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
source "$here/large_answer.sh"
large_answer_serve "$build" "${2:-51}"
echo "answer: $size bytes ($((size / 1024)) KiB)"
"$build/norvane" clusters list -o json >"$work/ours.json"
curl -s "$url" | jq . >"$work/jq.json"
python3 "$here/same_json.py" "$work/ours.json" "$work/jq.json"
echo "the answers agree" >&2
/usr/bin/time -f "norvane peak RSS: %M KiB" "$build/norvane" clusters list -o json >/dev/null
/usr/bin/time -f "jq peak RSS: %M KiB" jq . "$work/files/v1/clusters" >/dev/null
hyperfine --warmup 1 --runs "${RUNS:-5}" \
  -n norvane "'$build/norvane' clusters list -o json | cat >/dev/null" \
  -n "curl | jq" "curl -s '$url' | jq . >/dev/null"
