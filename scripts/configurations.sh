# The build configurations the suite runs in; sourced by setup.sh and test.sh.
#   build       the program as shipped (GCC, Release): the whole suite
#   build-asan  clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer,
#               and the fuzz targets: the whole suite again, each fuzz target
#               fuzzing briefly (NV_FUZZ_SECONDS), lint left out
#   build-tsan  clang 16 with ThreadSanitizer: the folders whose code or tests
#               run threads (NV_TSAN_MODULES)
# Both sanitizer builds are unoptimised (quicker to build by far); bench/fuzz.sh
# keeps its own optimised build-fuzz for long runs.
# NV_SANITIZERS=0 builds and runs the first only (a quick local round).

NV_TSAN_MODULES=(sys io ui http auth agents doc output)

nv_sanitizers_on() { [ "${NV_SANITIZERS:-1}" != 0 ]; }

nv_build_all() {
  local jobs root
  jobs=$(nproc)
  root=$(pwd)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$jobs"
  nv_sanitizers_on || return 0
  # The sanitizer builds share the normal build's test machine root, so a run builds it once.
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DNV_FUZZ=ON \
    -DNV_SANITIZE_OPT=-O0 -DNV_GOLDEN_ROOT="$root/build/golden-root" >/dev/null
  cmake --build build-asan -j"$jobs"
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DNV_SANITIZE=thread \
    -DNV_SANITIZE_OPT=-O0 -DNV_GOLDEN_ROOT="$root/build/golden-root" >/dev/null
  cmake --build build-tsan -j"$jobs" --target "${NV_TSAN_MODULES[@]/#/test_}"
}

# The CTest label expression of the ThreadSanitizer run.
nv_tsan_labels() {
  local IFS='|'
  echo "^(${NV_TSAN_MODULES[*]})\$"
}
