#!/usr/bin/env bash
# Builds every configuration (scripts/configurations.sh), then runs every test
# (unit, in-process and end-to-end) through CTest: the whole suite on the
# program as shipped, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz targets fuzzing briefly; lint and
# the package, which instrumentation cannot change, are left out), then the
# threaded folders under ThreadSanitizer.
# Arguments go to the first run only and skip the others (a focused local run:
# scripts/test.sh -R Login); NV_SANITIZERS=0 skips them too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configurations.sh
if [ "$#" -gt 0 ]; then export NV_SANITIZERS=0; fi
nv_build_all
jobs=$(nproc)
failed=()
ctest --test-dir build --output-on-failure -j"$jobs" "$@" || failed+=(build)
# Unoptimised, instrumented frames are several times larger: the tests that
# walk documents 10,000 levels deep (which the program must do within the
# usual 8 MiB) get a 64 MiB stack in the sanitizer runs (a subshell each).
#
# LeakSanitizer's walk of dynamic thread-local storage crashes at exit ("Tracer
# caught signal 11", a bogus block on glibc 2.36) in programs that load
# libcurl and its TLS library at run time: those blocks go untracked. Memory
# that only they point to would be reported as a leak, never hidden.
sanitizer_ctest() {
  ulimit -s 65536 || echo "test: could not raise the stack limit" >&2
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
  ctest --output-on-failure -j"$jobs" "$@"
}
if nv_sanitizers_on; then
  echo "== again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
  (sanitizer_ctest --test-dir build-asan -LE '^(lint|package)$') || failed+=(build-asan)
  echo "== the threaded folders under ThreadSanitizer (build-tsan)"
  (sanitizer_ctest --test-dir build-tsan -L "$(nv_tsan_labels)") || failed+=(build-tsan)
fi
if [ "${#failed[@]}" -gt 0 ]; then
  # A CI log may keep only its end: the failed tests are named again here.
  for dir in "${failed[@]}"; do
    echo "tests failed in $dir:" >&2
    sed 's/^/  /' "$dir/Testing/Temporary/LastTestsFailed.log" >&2 2>/dev/null || true
  done
  exit 1
fi
