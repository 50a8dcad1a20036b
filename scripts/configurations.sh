# The build configurations the suite runs in; sourced by setup.sh and test.sh.
#   build       the program as shipped (GCC, Release): the whole suite
#   build-asan  clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer,
#               and the fuzz targets: the whole suite again, each fuzz target
#               fuzzing briefly (NV_FUZZ_SECONDS), lint and the package left out
#   build-tsan  clang 16 with ThreadSanitizer: the folders whose code or tests
#               run threads (NV_TSAN_MODULES)
# Both sanitizer builds are unoptimised (quicker to build by far); bench/fuzz.sh
# keeps its own optimised build-fuzz for long runs.
# NV_SANITIZERS=0 builds and runs the first only (a quick local round).
#
# Every configuration compiles through ccache where it is installed
# (CMakeLists.txt); its folder is the user's, so a fresh clone on a machine
# that built before compiles little. Each build step ends with the cache's hit
# rate for that step.

NV_TSAN_MODULES=(sys io ui http auth agents doc output)

nv_sanitizers_on() { [ "${NV_SANITIZERS:-1}" != 0 ]; }

# ccache's counters of hits and misses, summed: "hits misses".
nv_ccache_counts() {
  command -v ccache >/dev/null 2>&1 || return 0
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }'
}

# Builds DIR (TARGET... or everything) and says how long it took and how much
# of it the compiler cache served.
nv_build() {
  local dir=$1 before after start=$SECONDS
  shift
  before=$(nv_ccache_counts)
  cmake --build "$dir" -j"$(nproc)" ${1:+--target "$@"}
  after=$(nv_ccache_counts)
  if [ -n "$before" ] && [ -n "$after" ]; then
    # shellcheck disable=SC2086 # two numbers each
    set -- $before $after
    local hits=$(($3 - $1)) misses=$(($4 - $2))
    local total=$((hits + misses))
    echo "build: $dir in $((SECONDS - start)) s; ccache served $hits of $total compilations$([ "$total" -gt 0 ] && echo " ($((100 * hits / total)) %)")"
  else
    echo "build: $dir in $((SECONDS - start)) s (no ccache)"
  fi
}

nv_configure_shipped() { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; }

# The program as shipped and the stand-in service: what a newcomer runs first.
nv_build_program() {
  nv_configure_shipped
  nv_build build norvane norvane-standin
}

# Every configuration the suite runs in, with all its tests.
nv_build_all() {
  nv_configure_shipped
  nv_build build
  nv_sanitizers_on || return 0
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DNV_FUZZ=ON \
    -DNV_SANITIZE_OPT=-O0 >/dev/null
  nv_build build-asan
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DNV_SANITIZE=thread \
    -DNV_SANITIZE_OPT=-O0 >/dev/null
  nv_build build-tsan "${NV_TSAN_MODULES[@]/#/test_}"
}

# The CTest label expression of the ThreadSanitizer run.
nv_tsan_labels() {
  local IFS='|'
  echo "^(${NV_TSAN_MODULES[*]})\$"
}
