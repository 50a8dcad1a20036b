#!/usr/bin/env bash
# Two builds side by side on the paths other programs start us on: --version, a
# cached `auth get-token` (kubectl) and a cached credential `get` (Docker).
# Instructions (callgrind: the same count whatever else the machine does) and
# wall time (hyperfine, both commands in one run). Checks first that both builds
# give the same answers.
# Usage: bench/startup_compare.sh OLD/norvane NEW/norvane   (run by hand; needs valgrind, hyperfine)
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/.config/norvane" "$home/.cache/norvane" "$work/old" "$work/new"
org=0a1b2c3d-0000-4000-8000-000000000001
# The token server is a closed port: a run that missed the cache would fail, not measure a request.
printf '{"profiles":{"default":{"type":"token","organization_id":"%s","token_id":"id","token_secret":"s","auth_server":"http://127.0.0.1:9"}}}\n' \
  "$org" >"$home/.config/norvane/credentials.json"
printf '{"profiles":{"default":{"token":"cached-token","type":"Bearer","expires":"2099-01-01T00:00:00Z"}}}\n' \
  >"$home/.cache/norvane/cache.json"
echo "$org.na.nvrg.norvane.cloud" >"$work/host"
for side in old new; do
  cp "${!side}" "$work/$side/norvane"
  ln -s norvane "$work/$side/docker-credential-norvane"
done
export HOME=$home
unset XDG_CONFIG_HOME XDG_CACHE_HOME

paths=("--version" "auth get-token" "get")
run() {  # side, path index
  local bin=$work/$1/norvane
  case $2 in
    0) "$bin" --version ;;
    1) "$bin" auth get-token ;;
    2) "$work/$1/docker-credential-norvane" get <"$work/host" ;;
  esac
}
for i in 0 1 2; do
  a=$(run old $i 2>&1) b=$(run new $i 2>&1)
  [ "$a" = "$b" ] || { echo "answers differ for '${paths[$i]}':" >&2; echo "old: $a" >&2; echo "new: $b" >&2; exit 1; }
done

instructions() {  # side, path index
  local bin=$work/$1/norvane cmd
  case $2 in
    0) cmd=("$bin" --version) ;;
    1) cmd=("$bin" auth get-token) ;;
    2) cmd=("$work/$1/docker-credential-norvane" get) ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "${cmd[@]}" <"$work/host" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
printf '%-16s %14s %14s %8s\n' path "old instr" "new instr" ratio
for i in 0 1 2; do
  o=$(instructions old $i) n=$(instructions new $i)
  printf '%-16s %14s %14s %8.3f\n' "${paths[$i]}" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done

# Docker hands the host on standard input; a tiny static program opens it and execs the command.
cc -O2 -static -o "$work/stdin_from" "$(dirname "$0")/stdin_from.c"
hyperfine -N --warmup 20 --runs "${RUNS:-200}" \
  "$work/old/norvane --version" "$work/new/norvane --version" \
  "$work/old/norvane auth get-token" "$work/new/norvane auth get-token" \
  "$work/stdin_from $work/host $work/old/docker-credential-norvane get" \
  "$work/stdin_from $work/host $work/new/docker-credential-norvane get"
