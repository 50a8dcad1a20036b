#!/usr/bin/env bash
# What a Tab costs. `__complete` for fixed and local values (formats, enums,
# profiles, help topics, file flags) against `--version` (the target: within
# 1.2 times), then ids from the service against the stand-in: the first Tab
# with nothing cached, a Tab served from the cache, and a Tab against a service
# that answers after 5 s (the budget: 1.5 s).
# Usage: bench/completion.sh [path/to/norvane] [path/to/norvane-standin]   (run by hand; needs hyperfine, jq)
set -euo pipefail
bin=$(realpath "${1:-build/norvane}")
standin=$(realpath "${2:-build/norvane-standin}")
home=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
mkdir -p "$home/config/norvane"
printf '%s' '{"profiles":{"default":{"type":"token","organization_id":"3f6c9a2e-1b7d-4e58-a0c4-9d2b6e8f1a37","token_id":"demo","token_secret":"demo"},"work":{"type":"user"}}}' \
  >"$home/config/norvane/credentials.json"
"$bin" --version >/dev/null

mean() { jq -r '.results[0].mean * 1000' "$1"; }

echo "== fixed and local values against --version"
# The machine is shared: each round measures --version and every line in one
# hyperfine run, and a line's figure is the median over the rounds of its median
# divided by --version's median of the same round.
lines=("-o ''" "users update ID --status ''" "agents setup --client ''" "--profile ''" "help a"
  "clusters add-self-managed-node x --taint a=b:" "clusters create -f ''")
commands=("$bin --version")
for line in "${lines[@]}"; do commands+=("$bin __complete $line"); done
rounds=5
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs 200 --export-json "$home/round-$round.json" "${commands[@]}" >/dev/null 2>&1
done
jq -rs --argjson n "${#commands[@]}" '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  [range(0; $n) as $i | {
     command: .[0].results[$i].command,
     ms: ([.[] | .results[$i].median] | median * 1000),
     ratio: ([.[] | .results[$i].median / .results[0].median] | median)}] as $rows
  | ($rows[] | "\(.command | sub(".*?norvane "; ""))\t\(.ms * 100 | round / 100) ms\t\(.ratio * 100 | round / 100) x --version"),
    "worst: \([$rows[1:][] | .ratio] | max * 100 | round / 100) x --version (target: at most 1.2)"
' "$home"/round-*.json | column -t -s $'\t'

# A stand-in on a free port: its first line on standard output is its address.
start_standin() {
  local out=$home/standin-$#-$RANDOM
  "$standin" "$@" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  head -1 "$out"
}

echo "== ids from the service"
fast=$(start_standin)
slow=$(start_standin --delay 5)
export NORVANE_AUTH_SERVER=$fast NORVANE_OBSERVABILITY_SERVER=$fast
NORVANE_SERVER=$fast/v1 "$bin" organization describe >/dev/null  # the profile's token, cached
NORVANE_SERVER=$fast/v1 hyperfine -N --warmup 3 --runs 30 --prepare "rm -rf $home/cache/norvane/completion" \
  --export-json "$home/cold.json" "$bin __complete clusters describe ''" >/dev/null
printf '%-62s %7.2f ms\n' "first Tab, nothing cached (live list)" "$(mean "$home/cold.json")"
NORVANE_SERVER=$fast/v1 hyperfine -N --warmup 3 --runs 100 --export-json "$home/cached.json" \
  "$bin __complete clusters describe ''" >/dev/null
printf '%-62s %7.2f ms\n' "next Tab (from the cache)" "$(mean "$home/cached.json")"
# Lists never count as fresh here, so every Tab meets the slow service.
NORVANE_SERVER=$slow/v1 NORVANE_COMPLETION_CACHE_TTL=0s hyperfine -N --runs 5 --export-json "$home/slow.json" \
  "$bin __complete clusters describe ''" >/dev/null
printf '%-62s %7.2f ms (max %.2f ms)\n' "Tab against a service answering after 5 s" "$(mean "$home/slow.json")" \
  "$(jq -r '.results[0].times | max * 1000' "$home/slow.json")"
