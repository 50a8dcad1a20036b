#!/usr/bin/env bash
# `norvane agents status` with the real Claude Code, Codex and Copilot CLI
# installed (tests/agents, npm ci): detection asks every agent at once, so the
# whole status should take about as long as the slowest agent's own plugin
# listing. One hyperfine run times each agent's listing alone and the status.
# Then the daily update check: what a command at a terminal pays for it when it
# is not due (callgrind instructions of `auth list-profiles` with a fresh check
# file, against the same run with the check turned off by CI).
# Usage: bench/agents_status.sh [path/to/norvane]   (run by hand; needs hyperfine, valgrind, script)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/norvane}")
agents=$root/tests/agents/node_modules/.bin
for a in claude codex copilot; do
  [ -x "$agents/$a" ] || { echo "bench: $agents/$a is missing (npm ci --prefix tests/agents)" >&2; exit 1; }
done
work=$(mktemp -d /var/tmp/nv-agents-bench.XXXXXX)  # Codex warns on every command under /tmp
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export CLAUDE_CONFIG_DIR=$work/claude CODEX_HOME=$work/codex COPILOT_HOME=$work/copilot
export COPILOT_PKG_CACHE_HOME=$work/copilot-cache CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
# Anything that tries the network meets a closed port.
export HTTPS_PROXY=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 NORVANE_AGENTS_RAW_URL=http://127.0.0.1:9
unset RUST_BACKTRACE
mkdir -p "$HOME" "$CLAUDE_CONFIG_DIR" "$CODEX_HOME" "$COPILOT_HOME"
export PATH=$agents:/usr/bin:/bin
# First runs unpack and set up their homes; they are not what is timed.
for a in claude codex copilot; do "$a" plugin list --json >/dev/null 2>&1 || true; done
"$bin" agents status --json >"$work/status.json"
grep -q '"detected": true' "$work/status.json" || { echo "bench: no agent detected" >&2; cat "$work/status.json" >&2; exit 1; }

hyperfine -N --warmup 2 --runs 10 \
  -n claude "claude plugin list --json" \
  -n codex "codex plugin list --json" \
  -n copilot "copilot plugin list --json" \
  -n "norvane agents status" "$bin agents status --json"

# The update check when it is not due: one file read at a terminal.
mkdir -p "$XDG_CONFIG_HOME/norvane/agents"
printf '{"checked_at":"%s"}\n' "$(date -u +%Y-%m-%dT%H:%M:%S.000000000Z)" >"$XDG_CONFIG_HOME/norvane/agents/update-check.json"
count() {  # extra environment, then prints the instruction count of one run at a terminal
  script -qec "env $1 valgrind --tool=callgrind --callgrind-out-file=$work/cg.out $bin auth list-profiles" /dev/null >/dev/null 2>&1
  callgrind_annotate "$work/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
with=$(count "")
without=$(count "CI=true")
echo "auth list-profiles at a terminal: $with instructions with the check not due, $without with no check (CI)"
