#!/usr/bin/env bash
# Fuzzes the readers of outside input (fuzz/<target>_fuzz.cpp) with libFuzzer.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]     (defaults: 60 seconds, every target)
#
# Builds build-fuzz with clang 16 and NV_FUZZ=ON (address and undefined-behaviour
# sanitizers), then runs each target for SECONDS from its seed corpus and its
# past findings. Inputs the fuzzer finds new go to a scratch folder, never into
# the repository (FUZZ_WORK names another; it is kept, so runs can go on from
# it). Prints runs, coverage and findings per target, and fails when any target
# found something, naming the input that shows it: copy that file to
# fuzz/regressions/<target>/ and it is replayed by the normal tests from then on.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"
work="${FUZZ_WORK:-$(mktemp -d /tmp/nv-fuzz-run.XXXXXX)}"
jobs="${FUZZ_BUILD_JOBS:-2}"
mkdir -p "$work"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n 's/^nv_fuzz_target(\([a-z_]*\).*/\1/p' "$root/fuzz/targets.cmake")
fi

if ! command -v clang++-16 >/dev/null; then
  echo "fuzz: clang++-16 is not installed (Debian packages clang-16 and libclang-rt-16-dev; scripts/setup.sh installs them)" >&2
  exit 2
fi
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNV_FUZZ=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 2; }
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log" >&2; echo "fuzz: the build failed (full log: $work/build.log)" >&2; exit 2; }

failed=0
printf '%-12s %8s %10s %8s %6s  %s\n' target seconds runs coverage corpus findings >&2
for t in "${targets[@]}"; do
  new="$work/$t/corpus"
  # Each run its own findings folder, so a reused FUZZ_WORK never reports an old one again.
  artifacts="$work/$t/findings-$(date +%Y%m%d-%H%M%S)/"
  mkdir -p "$new" "$artifacts"
  inputs=("$new" "$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && inputs+=("$root/fuzz/regressions/$t")
  log="$work/$t/fuzz.log"
  # A slow input over 10 s is a finding (a hang), as is a run past 2 GB.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "${inputs[@]}" >"$log" 2>&1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  size=$(find "$new" -type f | wc -l)
  mapfile -t found < <(find "$artifacts" -type f | sort)
  if [ "${#found[@]}" -gt 0 ]; then
    failed=1
    printf '%-12s %8s %10s %8s %6s  %s\n' "$t" "$seconds" "${runs:-?}" "${cov:-?}" "$size" "${#found[@]}: ${found[*]}" >&2
    grep -m1 -E 'ERROR: |fuzz check failed|runtime error' "$log" | sed 's/^/    /' >&2
    echo "    log: $log" >&2
  else
    printf '%-12s %8s %10s %8s %6s  %s\n' "$t" "$seconds" "${runs:-?}" "${cov:-?}" "$size" none >&2
  fi
done
echo "fuzz: new inputs and logs in $work" >&2
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above; replay one with: $build/fuzz_<target> <file>" >&2
  exit 1
fi
