#!/usr/bin/env bash
# A large API answer (clusters list, ~50 MB of records) printed as JSON into a
# pipe, against `curl -s URL | jq .` on the same answer: time and peak memory.
# Run by hand; needs hyperfine, jq, python3 and GNU time.
# Usage: bench/api_large.sh [build-dir] [megabytes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
work=$(mktemp -d)
mkdir -p "$work/files/v1"
python3 "$here/make_records.py" "${2:-51}" "$work/files/v1/clusters"
cat > "$work/serve.py" <<'PY'
import http.server, os, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def guess_type(self, path): return "application/json"
    def log_message(self, *args): pass
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/serve.py" "$work/files" >"$work/port" &
files=$!
"$build/norvane-standin" --port 0 >"$work/url" 2>/dev/null &
standin=$!
trap 'kill $files $standin 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && [ -s "$work/url" ] && break; sleep 0.1; done
url=http://127.0.0.1:$(head -1 "$work/port")/v1/clusters
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export NORVANE_SERVER=http://127.0.0.1:$(head -1 "$work/port")/v1 NORVANE_AUTH_SERVER=$(head -1 "$work/url")
export NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=demo-org
size=$(stat -c %s "$work/files/v1/clusters")
echo "answer: $size bytes"
"$build/norvane" clusters list -o json >/dev/null  # caches the token
/usr/bin/time -f "norvane peak RSS: %M KiB" "$build/norvane" clusters list -o json >/dev/null
echo "answer size: $((size / 1024)) KiB"
hyperfine --warmup 1 --runs 5 \
  -n norvane "'$build/norvane' clusters list -o json | cat >/dev/null" \
  -n "curl | jq" "curl -s '$url' | jq . >/dev/null"
