#!/usr/bin/env bash
# Runs every test (unit, in-process and end-to-end) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
