#!/usr/bin/env bash
# A query over a large API answer (clusters list, ~51 MB of records):
# `norvane clusters list -q EXPR` against fetching the same answer with curl and
# searching it with the JMESPath tools people pipe into, jp (go-jmespath) and
# python3 with jmespath. The three answers are compared first; then one
# hyperfine run times all three.
# Run by hand; needs hyperfine, jp, python3-jmespath and curl.
# Usage: bench/query_large.sh [build-dir] [megabytes]   (JMESPATH_EXPR sets the query)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
expr=${JMESPATH_EXPR:-"[?status=='active'].name"}
source "$here/large_answer.sh"
large_answer_serve "$build" "${2:-51}"
cat >"$work/search.py" <<'PY'
import json, sys, jmespath
print(json.dumps(jmespath.search(sys.argv[1], json.load(sys.stdin))))
PY
echo "answer: $size bytes; query: $expr" >&2
"$build/norvane" clusters list -q "$expr" -o json >"$work/ours.json"
curl -s "$url" | jp "$expr" >"$work/jp.json"
curl -s "$url" | python3 "$work/search.py" "$expr" >"$work/python.json"
python3 "$here/same_json.py" "$work/ours.json" "$work/jp.json" "$work/python.json"
echo "the three answers agree" >&2
hyperfine --warmup 1 --runs "${RUNS:-5}" \
  -n norvane "'$build/norvane' clusters list -q \"$expr\" -o json >/dev/null" \
  -n "curl | jp" "curl -s '$url' | jp \"$expr\" >/dev/null" \
  -n "curl | python3 jmespath" "curl -s '$url' | python3 '$work/search.py' \"$expr\" >/dev/null"
