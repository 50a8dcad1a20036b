#!/usr/bin/env bash
# JMESPath speed against the two implementations people already use:
# python3-jmespath and jp (go-jmespath). One 100,000-record document (about
# 30 MB), one filter-and-project query, each program run whole (read, parse,
# search, print), timed by hyperfine. The outputs are compared first, so a
# fast wrong answer cannot pass.
# Usage: bench/jmespath_compare.sh [path/to/jmespath_bench]   (run by hand)
set -euo pipefail
bin=${1:-build/jmespath_bench}
expr=${JMESPATH_EXPR:-"[?status=='active'].name"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/records.json

python3 - "$data" <<'PY'
import json, random, sys
random.seed(7)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
records = [{
    "id": f"rec-{i:06d}",
    "name": f"{random.choice(words)}-{i}",
    "status": "active" if random.random() < 0.5 else "inactive",
    "region": random.choice(["eu-west", "us-east", "ap-south"]),
    "created_at": f"2024-{1 + i % 12:02d}-{1 + i % 28:02d}T12:{i % 60:02d}:00Z",
    "size": random.randint(1, 1000),
    "ratio": round(random.random(), 6),
    "labels": {"team": random.choice(words), "tier": random.choice(["gold", "silver"]),
               "owner": f"user{i % 977}@example.com"},
    "tags": random.sample(words, 3),
    "description": "node pool " + " ".join(random.choices(words, k=8)),
} for i in range(100000)]
with open(sys.argv[1], "w") as f:
    json.dump(records, f)
PY
cat > "$work/py_search.py" <<'PY'
import json, sys, jmespath
with open(sys.argv[1]) as f:
    data = json.load(f)
print(json.dumps(jmespath.search(sys.argv[2], data), separators=(",", ":")))
PY
echo "document: $(du -h "$data" | cut -f1), expression: $expr" >&2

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
