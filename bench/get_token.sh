#!/usr/bin/env bash
# `auth get-token` with a valid cached token, as kubectl runs it before every
# request, against GKE's credential plugin starting up (--version).
# Usage: bench/get_token.sh [path/to/norvane]   (run by hand; needs hyperfine and jq)
# Target: our mean at most 0.6 of the plugin's.
set -euo pipefail
bin=${1:-build/norvane}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
mkdir -p "$home/config/norvane" "$home/cache/norvane"
# A file profile with a token cached until 2099: no grant, no network.
cat >"$home/config/norvane/credentials.json" <<'JSON'
{"profiles": {"default": {"type": "token", "organization_id": "bench-org", "token_id": "id", "token_secret": "secret"}}}
JSON
cat >"$home/cache/norvane/cache.json" <<'JSON'
{"profiles": {"default": {"expires": "2099-01-01T00:00:00.000000+00:00", "token": "bench-token", "type": "Bearer"}}}
JSON
cmd="$bin --profile default auth get-token"
$cmd | jq -e '.status.token == "bench-token"' >/dev/null || { echo "get-token did not answer from the cache" >&2; exit 1; }

json=$home/result.json
hyperfine -N --warmup 30 --runs 300 --export-json "$json" \
  "$cmd" \
  "gke-gcloud-auth-plugin --version"
jq -r '.results as $r | "mean ratio (norvane / gke-gcloud-auth-plugin): \($r[0].mean / $r[1].mean | . * 1000 | round / 1000)"' "$json"
