#!/usr/bin/env bash
# Docker's credential request with a valid cached token (`docker-credential-norvane get`)
# against the helpers people compare us with: gke-gcloud-auth-plugin --version (a Go
# start-up, target: our mean <= 0.6 of its mean) and docker-credential-gcloud list
# (target <= 0.02). Run by hand; needs hyperfine and jq.
# Usage: bench/docker_credential.sh [path/to/norvane]
set -euo pipefail
bin=${1:-build/norvane}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home/.config/norvane" "$work/home/.cache/norvane"
cp "$bin" "$work/bin/norvane"
ln -s norvane "$work/bin/docker-credential-norvane"
helper=$work/bin/docker-credential-norvane

org=0a1b2c3d-0000-4000-8000-000000000001
# The token server is a closed port: a run that missed the cache would fail, not measure a request.
printf '{"profiles":{"team":{"type":"token","organization_id":"%s","token_id":"id","token_secret":"s","auth_server":"http://127.0.0.1:9"}}}\n' \
  "$org" >"$work/home/.config/norvane/credentials.json"
printf '{"profiles":{"team":{"token":"cached-token","type":"Bearer","expires":"%s"}}}\n' \
  "$(date -u -d '+1 hour' +%Y-%m-%dT%H:%M:%SZ)" >"$work/home/.cache/norvane/cache.json"
echo "$org.na.nvrg.norvane.cloud" >"$work/host"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME

answer=$("$helper" get <"$work/host" 2>/dev/null)
[ "$answer" = '{"Username":"oauth","Secret":"cached-token"}' ] || { echo "unexpected answer: $answer" >&2; exit 1; }

# Docker hands the host on standard input. hyperfine -N gives commands no input of
# ours, and its shell mode is too coarse for a few milliseconds, so every command
# (the references too, for fairness) starts through a tiny static program that
# opens the input and execs the command.
cc -O2 -static -o "$work/stdin_from" "$(dirname "$0")/stdin_from.c"
from="$work/stdin_from"
ours="$from $work/host $helper get"

hyperfine -N --warmup 20 --runs 300 --export-json "$work/fast.json" \
  "$ours" "$from /dev/null gke-gcloud-auth-plugin --version"
hyperfine -N --warmup 2 --runs 15 --export-json "$work/slow.json" \
  "$ours" "$from /dev/null docker-credential-gcloud list"

ratio() { jq -r '"get / \(.results[1].command | split(" ")[2:] | join(" ")): \(.results[0].mean / .results[1].mean * 1000 | round / 1000) (means \(.results[0].mean * 1e6 | round) us vs \(.results[1].mean * 1e6 | round) us)"' "$1"; }
ratio "$work/fast.json"
ratio "$work/slow.json"
