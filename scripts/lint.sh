#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the production sources
# under src/ (the *_test.cpp files are not linted), with the build's compile
# commands, and fails on any finding. CTest runs it once per folder of src/ as
# the tests clang_tidy_<folder>.
#
#   bash scripts/lint.sh [build-dir] [jobs] [path...]   (defaults: build, 2, src)
#
# A path is a folder (its sources, recursively) or one source, relative to the
# checkout. A file found clean is remembered under a key of what clang-tidy
# reads (tidy_key.py: the preprocessed text, flags, checks and version) in
# NV_TIDY_CACHE (default: the user's cache folder, outside the checkout), so an
# unchanged file is not analysed again, in this checkout or a later clone.
# CLANG_TIDY names another clang-tidy binary; the default is Debian's
# clang-tidy-16, which scripts/setup.sh installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
jobs="${2:-2}"
shift $(($# < 2 ? $# : 2))
paths=("$@")
[ "${#paths[@]}" -gt 0 ] || paths=(src)
tidy="${CLANG_TIDY:-clang-tidy-16}"
cache="${NV_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvane-tests/clang-tidy}"
mkdir -p "$cache"
# Marks of files not seen clean for a month are dropped.
find "$cache" -type f -mtime +30 -delete 2>/dev/null || true

if ! command -v "$tidy" >/dev/null 2>&1; then
  echo "lint: $tidy is not installed (Debian package clang-tidy-16; scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure the build with CMake first" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The build compiles with GCC 12. Clang 16 spells C++23 as c++2b, and it
# announces concepts as 201907L, below what GCC 12's <expected> asks for, so
# std::expected would vanish; clang 16 does implement what that header needs
# (conditionally trivial special members), so we announce the C++20 value.
# Compiler warnings belong to the GCC build (-Wall -Wextra there); clang's own
# differ and are not what this gate enforces, so -w keeps to the checks.
mkdir -p "$work/db"
sed -e 's/-std=c++23/-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -w/g' \
  "$build/compile_commands.json" >"$work/db/compile_commands.json"

# Findings in our own headers count; system and GoogleTest headers never do.
header_filter="^$(printf '%s' "$root/src/" | sed -e 's/[][\.*^$+?(){}|]/\\&/g')"

sources=()
for p in "${paths[@]}"; do
  [ -e "$root/$p" ] || { echo "lint: $p is not in the checkout" >&2; exit 1; }
  mapfile -d '' found < <(find "$root/$p" -name '*.cpp' ! -name '*_test.cpp' -print0 | sort -z)
  sources+=("${found[@]}")
done
if [ "${#sources[@]}" -eq 0 ]; then
  echo "lint: no sources found under ${paths[*]}" >&2
  exit 1
fi

mkdir -p "$work/logs"
export tidy work header_filter cache root
start=$SECONDS
# One clang-tidy per file, $jobs at a time; each writes its own log and leaves
# a mark when it fails, so one failure does not stop the others. A file whose
# key is in the cache was clean as it is and is not analysed again.
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  log="$work/logs/$(printf "%s" "$1" | tr / _).log"
  key=$(python3 "$root/scripts/tidy_key.py" "$root" "$work/db/compile_commands.json" "$1" "$tidy") || key=""
  if [ -n "$key" ] && [ -e "$cache/$key" ]; then
    touch "$cache/$key" "$log.cached"
  elif ! "$tidy" -p "$work/db" --quiet --header-filter="$header_filter" "$1" >"$log" 2>&1; then
    : >"$log.failed"
  elif [ -n "$key" ]; then
    : >"$cache/$key"
  fi
' lint-one || true

failed=("$work"/logs/*.failed)
if [ -e "${failed[0]}" ]; then
  # A header's finding shows once for every file that includes it: print each once.
  cat "$work"/logs/*.log | grep -E '(^|: )(error|warning): ' | sort -u >&2 || true
  echo "lint: clang-tidy failed on ${#failed[@]} of ${#sources[@]} files (full output follows)" >&2
  for f in "${failed[@]}"; do
    echo "--- ${f%.failed}" >&2
    cat "${f%.failed}" >&2
  done
  exit 1
fi
cached=("$work"/logs/*.cached)
[ -e "${cached[0]}" ] || cached=()
echo "lint: ${#sources[@]} files clean in $((SECONDS - start))s with $jobs jobs (${#cached[@]} known clean from an earlier run)"
