#!/usr/bin/env bash
# Builds the Debian root that the SSH tests boot their test machines from
# (tests/support/ssh_node_test_support.hpp) and that the package test installs
# the .deb into (tests/package): a minimal bookworm with the packages below
# (systemd for the machines that boot it), host keys generated once.
#
#   scripts/golden_root.sh DIR
#
# Idempotent: does nothing when DIR/.complete holds this script's own hash, so
# the root is kept between runs and checkouts (CMake puts it in the user's cache
# folder) and is built again, as a whole, when this script has changed. The root is built beside DIR and
# moved into place only when whole, so an interrupted run leaves no half root
# behind that a later run would take for a good one. Needs root and
# the host packages debootstrap and util-linux (unshare); the Debian mirror is
# NV_DEBIAN_MIRROR, else deb.debian.org.
set -euo pipefail

dir=${1:?usage: golden_root.sh DIR}
mirror=${NV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm

# openssh-server, ca-certificates, sudo, systemd-sysv: the SSH tests' machines.
# man-db, bash-completion, fish: the package test reads the man pages and asks
# both shells for completions; libcurl3-gnutls and libssh-4 are what the
# package depends on and recommends, so that installing it needs no mirror.
# Those five add some 14 MB to fetch and 20 to 30 s to the build of the root
# (fish brings python3, and with man-db groff-base: most of it).
# dnf and rpm (whose rpmkeys checks the signatures): the machines of the RHEL
# family install the node agent with the real dnf from a signed yum repository;
# Debian's dnf is the same program. Together some 100 MB more in the root.
packages=(openssh-server ca-certificates sudo systemd-sysv man-db bash-completion fish libcurl3-gnutls libssh-4 dnf rpm)
stamp="$(sha256sum "$0" | cut -d' ' -f1)"

root_is_current() { [ -e "$dir/.complete" ] && [ "$(cat "$dir/.complete")" = "$stamp" ]; }

fail() {
  echo "golden_root: $*" >&2
  exit 1
}

root_is_current && exit 0
[ "$(id -u)" -eq 0 ] || fail "building the test machines' root needs root (debootstrap, chroot, mounts)"
for tool in debootstrap unshare chroot mount flock; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup.sh installs it)"
done

mkdir -p "$(dirname "$dir")"
# One builder at a time: a second run waits, then finds the root complete.
exec 9>"$dir.lock"
flock 9
root_is_current && exit 0

# A complete root of an older script is ours: it goes, and a new one is built.
if [ -e "$dir/.complete" ]; then
  echo "golden_root: $dir was built by another version of this script; building it again" >&2
  rm -rf "$dir.stale"
  mv "$dir" "$dir.stale"
  rm -rf "$dir.stale"
fi

# A directory there that is not a complete root is not ours to delete.
[ -e "$dir" ] && fail "$dir exists but is not a complete root (no .complete); remove it first"
work="$dir.building"
rm -rf "$work"
mkdir -p "$work"

echo "golden_root: debootstrap $suite into $work (from $mirror)" >&2
debootstrap --variant=minbase "$suite" "$work" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
  fail "debootstrap failed; the last lines of $dir.debootstrap.log:
$(tail -n 20 "$dir.debootstrap.log")"

# Packages installed into the root must not start their daemons on this machine.
printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
chmod 0755 "$work/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true

# The installs run in their own mount and PID namespaces: the mounts the
# maintainer scripts need vanish with the namespace, and so does any process
# one of them leaves behind.
echo "golden_root: installing ${packages[*]}" >&2
unshare --mount --pid --fork --propagation private -- /bin/sh -euc '
  root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys" || true
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C PATH=/usr/sbin:/usr/bin:/sbin:/bin
  shift
  chroot "$root" apt-get install -y -q --no-install-recommends "$@"
  chroot "$root" apt-get clean
' sh "$work" "${packages[@]}" >"$dir.install.log" 2>&1 ||
  fail "installing the packages into the root failed; the last lines of $dir.install.log:
$(tail -n 20 "$dir.install.log")"

[ -x "$work/usr/sbin/sshd" ] || fail "the root has no /usr/sbin/sshd after the install"
ls "$work"/etc/ssh/ssh_host_*_key >/dev/null 2>&1 || chroot "$work" ssh-keygen -A

# Hermetic: the test machines never reach a Debian mirror on their own.
rm -f "$work/etc/apt/sources.list" "$work"/etc/apt/sources.list.d/*
rm -rf "$work"/var/lib/apt/lists/*
: >"$work/etc/resolv.conf"

echo "$stamp" >"$work/.complete"
mv "$work" "$dir"
echo "golden_root: ready at $dir" >&2
