# Sourced by the large-answer benchmarks: serves a list of ~MB megabytes of
# records (make_records.py) at $url from a loopback file server, with the
# stand-in as the token server, and points norvane at them with a cached token.
#   large_answer_serve BUILD MB
# Sets: work (scratch folder, removed on exit), url, size (bytes of the answer).
large_answer_serve() {
  local build=$1 megabytes=$2 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  work=$(mktemp -d)
  mkdir -p "$work/files/v1"
  python3 "$here/make_records.py" "$megabytes" "$work/files/v1/clusters"
  cat >"$work/serve.py" <<'PY'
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
  large_answer_files=$!
  "$build/norvane-standin" --port 0 >"$work/url" 2>/dev/null &
  large_answer_standin=$!
  trap 'kill $large_answer_files $large_answer_standin 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 50); do [ -s "$work/port" ] && [ -s "$work/url" ] && break; sleep 0.1; done
  url=http://127.0.0.1:$(head -1 "$work/port")/v1/clusters
  export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
  export NORVANE_SERVER=http://127.0.0.1:$(head -1 "$work/port")/v1 NORVANE_AUTH_SERVER=$(head -1 "$work/url")
  export NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=3f6c9a2e-1b7d-4e58-a0c4-9d2b6e8f1a37
  size=$(stat -c %s "$work/files/v1/clusters")
  "$build/norvane" clusters list -o json >/dev/null  # caches the token
}

