#!/usr/bin/env bash
# What the MCP bridge adds per message: 1,000 JSON-RPC requests through
# `norvane mcp` against a local event-stream server, against the same 1,000
# POSTs sent by curl over one kept connection. Also reports how many
# connections the bridge opened (one means the shared client reused it).
# Run by hand. Usage: bench/mcp_bridge.sh [build-dir] [messages]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
count=${2:-1000}
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

# A keep-alive HTTP/1.1 server: the token endpoint and an MCP endpoint that
# answers every POST with a small event stream. It counts the connections it accepts.
cat >"$work/server.py" <<'PY'
import http.server, sys
conns = 0
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle on, the second waits for a delayed ACK (40 ms).
    disable_nagle_algorithm = True
    def setup(self):
        global conns
        conns += 1
        open(sys.argv[1], "w").write(str(conns))
        super().setup()
    def log_message(self, *a): pass
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path.startswith("/realms/"):
            body, ctype = b'{"access_token":"bench-token","token_type":"bearer","expires_in":3600}', "application/json"
        else:
            body = b'event: message\ndata: {"jsonrpc":"2.0","id":1,"result":{"content":[]}}\n\n'
            ctype = "text/event-stream"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
python3 "$work/server.py" "$work/conns" >"$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(head -1 "$work/port")
base=http://127.0.0.1:$port
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache NORVANE_SERVER=$base/v1
export NORVANE_AUTH_SERVER=$base NORVANE_ACCESS_TOKEN_ID=bench NORVANE_ACCESS_TOKEN_SECRET=bench NORVANE_ORGANIZATION_ID=bench

body='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_clusters","arguments":{}}}'
for i in $(seq "$count"); do
  echo "{\"jsonrpc\":\"2.0\",\"id\":$i,\"method\":\"tools/call\",\"params\":{\"name\":\"list_clusters\",\"arguments\":{}}}"
done >"$work/lines"
for _ in $(seq "$count"); do echo "url = \"$base/v1/mcp\""; done >"$work/curl.conf"

# The token is fetched once and cached, as in everyday use.
echo '{"jsonrpc":"2.0","method":"notifications/initialized"}' | "$build/norvane" mcp 2>/dev/null

now() { date +%s%N; }
best_curl=0 best_bridge=0
for run in 1 2 3 4 5; do
  t0=$(now)
  curl -s -X POST -H 'Accept: application/json, text/event-stream' -H 'Content-Type: application/json' \
    -H 'Authorization: Bearer bench-token' -d "$body" -K "$work/curl.conf" >"$work/curl.out"
  t1=$(now)
  before=$(cat "$work/conns")
  "$build/norvane" mcp <"$work/lines" >"$work/bridge.out" 2>"$work/bridge.err"
  t2=$(now)
  after=$(cat "$work/conns")
  c=$(( (t1 - t0) / 1000 )) b=$(( (t2 - t1) / 1000 ))
  (( best_curl == 0 || c < best_curl )) && best_curl=$c
  (( best_bridge == 0 || b < best_bridge )) && best_bridge=$b
  echo "run $run: curl ${c} us, bridge ${b} us, bridge connections $(( after - before ))"
done
[ "$(wc -l <"$work/bridge.out")" -eq "$count" ] || { echo "bridge answered $(wc -l <"$work/bridge.out") of $count" >&2; exit 1; }
[ "$(grep -c '"result"' "$work/curl.out")" -eq "$count" ] || { echo "curl got fewer answers than $count" >&2; exit 1; }
per() { awk -v t="$1" -v n="$count" 'BEGIN { printf "%.1f", t / n }'; }
echo "messages: $count"
echo "curl, one connection:  $(per "$best_curl") us per message (best of 5, ${best_curl} us total)"
echo "norvane mcp:           $(per "$best_bridge") us per message (best of 5, ${best_bridge} us total, start included)"
echo "added by the bridge:   $(per $(( best_bridge - best_curl ))) us per message"
