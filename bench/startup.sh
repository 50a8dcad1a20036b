#!/usr/bin/env bash
# Start-up cost of the common paths, against the programs people compare us with.
# Usage: bench/startup.sh [path/to/norvane]   (run by hand; needs hyperfine)
set -euo pipefail
bin=${1:-build/norvane}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
"$bin" --version >/dev/null  # first run creates the cache file

hyperfine -N --warmup 20 --runs 300 \
  "$bin --version" \
  "docker --version" \
  "gke-gcloud-auth-plugin --version"

# Peak memory (maximum resident set size) of one start, as GNU time reports it.
for cmd in "$bin --version" "$bin help" "docker --version" "gke-gcloud-auth-plugin --version"; do
  kib=$(/usr/bin/time -f %M $cmd 2>&1 >/dev/null | tail -1)
  echo "peak RSS of '$cmd': $kib KiB"
done
