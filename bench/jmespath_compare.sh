#!/usr/bin/env bash
# JMESPath speed against the two implementations people already use:
# python3-jmespath and jp (go-jmespath). One document of 100,000 records
# shaped like API answers (about 51 MB), one filter-and-project query, each
# program run whole (read, parse, search, print), timed by hyperfine. The
# outputs are compared first, so a fast wrong answer cannot pass.
# Usage: bench/jmespath_compare.sh [path/to/jmespath_bench]   (run by hand)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-build/jmespath_bench}
expr=${JMESPATH_EXPR:-"[?status=='active'].name"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/records.json

# make_records.py writes about 530 bytes a record: 51 MB is 100,000 records.
python3 "$here/make_records.py" "${JMESPATH_MB:-51}" "$data"
cat > "$work/py_search.py" <<'PY'
import json, sys, jmespath
with open(sys.argv[1]) as f:
    data = json.load(f)
print(json.dumps(jmespath.search(sys.argv[2], data), separators=(",", ":")))
PY
records=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$data")
echo "document: $(du -h "$data" | cut -f1), $records records; expression: $expr" >&2

"$bin" "$data" "$expr" >"$work/ours.json"
python3 "$work/py_search.py" "$data" "$expr" >"$work/python.json"
jp -f "$data" "$expr" >"$work/jp.json"
python3 - "$work/ours.json" "$work/python.json" "$work/jp.json" <<'PY'
import json, sys
ours, *others = [json.load(open(p)) for p in sys.argv[1:]]
for path, other in zip(sys.argv[2:], others):
    if other != ours:
        sys.exit(f"results differ: {sys.argv[1]} vs {path}")
print(f"all three agree ({len(ours)} names)", file=sys.stderr)
PY

# Where our time goes (read, parse, search, write), then a search-only figure.
"$bin" "$data" "$expr" >/dev/null
"$bin" "$data" "$expr" 20 >/dev/null

hyperfine --warmup 1 \
  -n ours "'$bin' '$data' \"$expr\"" \
  -n python3-jmespath "python3 '$work/py_search.py' '$data' \"$expr\"" \
  -n jp "jp -f '$data' \"$expr\""
