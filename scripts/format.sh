#!/usr/bin/env bash
# Formats, with .clang-format, the C++ files a change touches: those that differ
# from a base revision (default origin/main, else main), committed or not, and
# new files git does not know yet.
# Run by hand before committing; the rest of the tree is left as it is.
#
#   bash scripts/format.sh [base]
#
# CLANG_FORMAT names another clang-format binary; the default is clang-format-16.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format-16}"
if ! command -v "$format" >/dev/null 2>&1; then
  echo "format: $format is not installed (Debian package clang-format-16)" >&2
  exit 1
fi

base="${1:-}"
if [ -z "$base" ]; then
  if git rev-parse -q --verify origin/main >/dev/null; then base=origin/main; else base=main; fi
fi
# Diff against the merge base so that changes made on the base since we branched are not ours.
since="$(git merge-base "$base" HEAD)"

patterns=('*.cpp' '*.hpp' '*.h' '*.cc')
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(
  git diff -z --name-only --diff-filter=ACMR "$since" -- "${patterns[@]}"
  git ls-files -z --others --exclude-standard -- "${patterns[@]}" # new files not yet added
)

if [ "${#files[@]}" -eq 0 ]; then
  echo "format: no C++ files changed since $base"
  exit 0
fi
"$format" -i --style=file "${files[@]}"
printf 'format: %s\n' "${files[@]}"
