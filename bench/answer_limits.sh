#!/usr/bin/env bash
# What a hostile answer costs: a 1 MiB gzip body that decodes to 1 GiB, as a
# success and as a 500, and a 300 MB plain success, each fetched by
# `clusters describe`; wall time, peak memory and exit code. Run by hand;
# needs python3 and GNU time.
# Usage: bench/answer_limits.sh [build-dir] [standin-build-dir]  (a build without
# norvane-standin, such as an older one to compare with, borrows another's)
set -euo pipefail
build=${1:-build}
standin_build=${2:-$build}
work=$(mktemp -d)
cat > "$work/serve.py" <<'PY'
import http.server, os, sys, zlib
mode, cache = sys.argv[1], sys.argv[2]
if mode == "plain":
    body = b'{"id": "c-1", "blob": "' + b"a" * (300 * 1000 * 1000) + b'"}'
    encoding = None
else:
    path = os.path.join(cache, "bomb.gz")
    if not os.path.exists(path):
        z = zlib.compressobj(9, zlib.DEFLATED, 31)
        parts = [z.compress(b'{"id": "c-1", "message": "')]
        chunk = b"a" * (1 << 20)
        for _ in range(1024):
            parts.append(z.compress(chunk))
        parts.append(z.compress(b'"}') + z.flush())
        with open(path, "wb") as f:
            f.write(b"".join(parts))
    body = open(path, "rb").read()
    encoding = "gzip"
status = 500 if mode == "error" else 200
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if encoding: self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
"$standin_build/norvane-standin" --port 0 >"$work/url" 2>/dev/null &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export NORVANE_AUTH_SERVER=$(head -1 "$work/url")
export NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=3f6c9a2e-1b7d-4e58-a0c4-9d2b6e8f1a37
for mode in gzip error plain; do
  python3 "$work/serve.py" "$mode" "$work" >"$work/port.$mode" &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$work/port.$mode" ] && break; sleep 0.1; done
  export NORVANE_SERVER=http://127.0.0.1:$(head -1 "$work/port.$mode")/v1
  echo "== $mode"
  code=0
  /usr/bin/time -o "$work/time" -f "wall %e s, peak RSS %M KiB" "$build/norvane" clusters describe c-1 -o json \
    >"$work/out" 2>"$work/err" || code=$?
  echo "$(cat "$work/time"), exit code $code, stdout $(stat -c %s "$work/out") bytes, stderr $(stat -c %s "$work/err") bytes"
  head -c 300 "$work/err"; echo
done
