#!/usr/bin/env bash
# Makes the Debian package norvane_<version>_<arch>.deb: the program at
# /usr/bin/norvane, docker-credential-norvane (a link to it: started under that
# name the program is Docker's credential helper), one man page per command,
# completion for bash, zsh and fish, and the copyright and changelog files.
# The version is the one of project() in CMakeLists.txt. Lintian checks the
# result; any error of lintian's fails the script.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default build) is a configured CMake build tree: the program and
# the man page tool are built there first. The package goes to OUT_DIR (default
# BUILD_DIR); its path is the one line on standard output. Dates in the package
# come from SOURCE_DATE_EPOCH, else the last commit, so a rebuild is identical.
# The maintainer named is $DEBFULLNAME <$DEBEMAIL> when both are set.
set -euo pipefail
umask 022

usage() {
  cat <<'USAGE'
usage: scripts/package.sh [BUILD_DIR [OUT_DIR]]

Builds the Debian package norvane_<version>_<arch>.deb from the configured CMake
tree BUILD_DIR (default: build) into OUT_DIR (default: BUILD_DIR), checks it
with lintian, and prints the package's path on standard output.
USAGE
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 64 ;;
esac
[ "$#" -le 2 ] || { usage >&2; exit 64; }

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build}")
out=$(realpath -m "${2:-$build}")

fail() {
  echo "package: $*" >&2
  exit 1
}

for tool in cmake dpkg-deb dpkg-shlibdeps lintian strip gzip md5sum; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a CMake build tree (cmake -S . -B build first)"

version=$(sed -n 's/^project(norvane VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
arch=$(dpkg --print-architecture)
maintainer="Norvane maintainers <maintainers@norvane.cloud>"
if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then maintainer="$DEBFULLNAME <$DEBEMAIL>"; fi
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}

built=$(cmake --build "$build" --target norvane norvane-man-pages -j"$(nproc)" 2>&1) ||
  fail "building the program and the man page tool failed:
$built"
program="$build/norvane"
# The program states its version on its own; a package must not say another.
said=$("$program" --version)
[ "$said" = "norvane version $version" ] || fail "CMakeLists.txt says $version, the program says \"$said\""

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
doc="$root/usr/share/doc/norvane"
man="$root/usr/share/man/man1"
install -d "$root/DEBIAN" "$root/usr/bin" "$doc" "$man" \
  "$root/usr/share/bash-completion/completions" \
  "$root/usr/share/zsh/vendor-completions" \
  "$root/usr/share/fish/vendor_completions.d"

install -m 0755 "$program" "$root/usr/bin/norvane"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/norvane"
ln -s norvane "$root/usr/bin/docker-credential-norvane"

# Where each shell looks on its own: bash-completion loads a file named after
# the command on first use; zsh and fish read their vendor folders.
"$program" completion bash >"$root/usr/share/bash-completion/completions/norvane"
"$program" completion zsh >"$root/usr/share/zsh/vendor-completions/_norvane"
"$program" completion fish >"$root/usr/share/fish/vendor_completions.d/norvane.fish"

"$build/norvane-man-pages" "$stage/man" "$(date -u -d "@$epoch" '+%B %Y')"
for page in "$stage"/man/*.1; do
  gzip -9n <"$page" >"$man/$(basename "$page").gz"
done

install -m 0644 "$src/packaging/copyright" "$doc/copyright"
install -d "$root/usr/share/lintian/overrides"
install -m 0644 "$src/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/norvane"
# A native package: the changelog is the Debian one, under its plain name.
cat >"$stage/changelog" <<CHANGES
norvane ($version) stable; urgency=medium

  * Release $version.

 -- $maintainer  $(date -u -R -d "@$epoch")
CHANGES
gzip -9n <"$stage/changelog" >"$doc/changelog.gz"

# What the program links: dpkg-shlibdeps reads it from the binary (a control file
# naming the package is all it asks for). What it opens at run time it cannot see:
# libcurl for every exchange with the service (the GnuTLS build first, as the
# program tries it first), so a Depends; libssh only for adding a self-managed
# node over SSH (0.8 brought the known-hosts calls it uses) and libarchive only
# for unpacking the plugin of one coding agent (Kiro), so Recommends: a default
# install has them, a minimal one keeps every other command.
mkdir -p "$stage/debian"
printf 'Source: norvane\n\nPackage: norvane\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O -e root/usr/bin/norvane 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no dependencies of the program"

cat >"$root/DEBIAN/control" <<CONTROL
Package: norvane
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk "$root/usr" | cut -f1)
Depends: $shlibs, libcurl3-gnutls | libcurl4
Recommends: ca-certificates, libssh-4 (>= 0.8.0), libarchive13
Section: admin
Priority: optional
Homepage: https://docs.norvane.cloud
Description: command-line client of the Norvane managed Kubernetes service
 norvane manages a Norvane organization from the command line: clusters and
 fleets, the container registry, billing, logs and metrics, support tickets,
 tokens and users. It is also the credential plugin kubectl and Docker call
 (docker-credential-norvane), the bridge MCP clients talk to, and it turns
 a machine reachable over SSH into a node of a cluster.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"

# Every file dated like the package, not like this run.
find "$root" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out"
deb="$out/norvane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2

# Errors fail the package; warnings are shown for a person to judge.
lintian --fail-on error "$deb" >&2 || fail "lintian found errors in $deb"
echo "$deb"
