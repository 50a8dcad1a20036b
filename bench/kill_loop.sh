#!/usr/bin/env bash
# The settings writer killed a thousand times in the middle of rewriting a
# 3 MiB settings file with a secret in it: after every kill the file must be
# whole and at most one temporary (0600) may be beside it, which the next
# rewrite removes. The test suite runs the same loop with 150 kills.
# Usage: bench/kill_loop.sh [KILLS] [path/to/test_agents]   (run by hand)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-1000}
bin=$(realpath "${2:-$root/build/test_agents}")
[ -x "$bin" ] || { echo "bench: $bin is missing (cmake --build build --target test_agents)" >&2; exit 1; }
NV_KILL_LOOP_KILLS=$kills "$bin" --gtest_filter='JSONFile.KilledRewritesLeaveAtMostOneTemporaryThatTheNextRewriteRemoves'
