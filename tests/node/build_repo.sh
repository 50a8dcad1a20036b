#!/usr/bin/env bash
# Builds the package repositories the provisioning tests install from: the
# node agent package "nrvk-node-agent" at 1.12.0 and 1.13.0, as .deb in a
# signed apt repository and as signed .rpm in a yum repository (each with a
# release and a pre-release path), with the armoured signing key at
# yum/pubkey.gpg, laid out as the service's download server serves them.
#
#   bash tests/node/build_repo.sh OUT_DIR
#
# The test agent's `init` reads /etc/nrvk/node.yaml and registers the node with
# the cluster API of the test stand-in (tests/node/nrvk-node-agent). Idempotent:
# nothing happens when OUT_DIR/.complete holds the stamp of this script and the
# agent, so a changed script builds the repositories again.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
stamp=$(cat "$0" "$here/nrvk-node-agent" | sha256sum | cut -d' ' -f1)
[ -f "$out/.complete" ] && [ "$(cat "$out/.complete")" = "$stamp" ] && exit 0
rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for version in 1.12.0 1.13.0; do
  pkg="$work/pkg-$version"
  mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin"
  install -m 0755 "$here/nrvk-node-agent" "$pkg/usr/bin/nrvk-node-agent"
  sed -i "s/@VERSION@/$version/" "$pkg/usr/bin/nrvk-node-agent"
  cat >"$pkg/DEBIAN/control" <<CONTROL
Package: nrvk-node-agent
Version: $version
Architecture: all
Maintainer: norvane tests <tests@localhost>
Description: test node agent for norvane's provisioning tests
CONTROL
  mkdir -p "$out/pool"
  dpkg-deb --root-owner-group -Zgzip --build "$pkg" "$out/pool/nrvk-node-agent_${version}_all.deb" >/dev/null
done

export GNUPGHOME="$work/gnupg"
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "norvane test repository <repo@localhost>" ed25519 sign never
mkdir -p "$out/yum"
gpg --batch --armor --export >"$out/yum/pubkey.gpg"

# Both the release and the pre-release repositories hold both versions.
for repo in apt apt-test; do
  dir="$out/$repo"
  mkdir -p "$dir/dists/stable/main/binary-amd64" "$dir/dists/stable/main/binary-all"
  ln -s ../pool "$dir/pool"
  (cd "$dir" && dpkg-scanpackages --multiversion pool /dev/null 2>/dev/null >dists/stable/main/binary-amd64/Packages)
  cp "$dir/dists/stable/main/binary-amd64/Packages" "$dir/dists/stable/main/binary-all/Packages"
  gzip -k "$dir/dists/stable/main/binary-amd64/Packages" "$dir/dists/stable/main/binary-all/Packages"
  apt-ftparchive -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
    -o APT::FTPArchive::Release::Components=main -o APT::FTPArchive::Release::Architectures="amd64 all" \
    release "$dir/dists/stable" >"$work/Release"
  mv "$work/Release" "$dir/dists/stable/Release"
  gpg --batch --yes --clearsign -o "$dir/dists/stable/InRelease" "$dir/dists/stable/Release"
  gpg --batch --yes --armor --detach-sign -o "$dir/dists/stable/Release.gpg" "$dir/dists/stable/Release"
done
# The same agent as signed RPMs, for the machines that install through dnf.
# The package needs nothing the rpm database could know of: the test
# machines' shell and coreutils come from dpkg.
for version in 1.12.0 1.13.0; do
  top="$work/rpm-$version"
  mkdir -p "$top/SOURCES" "$top/SPECS"
  sed "s/@VERSION@/$version/" "$here/nrvk-node-agent" >"$top/SOURCES/nrvk-node-agent"
  cat >"$top/SPECS/agent.spec" <<SPEC
Name: nrvk-node-agent
Version: $version
Release: 1
Summary: test node agent for norvane's provisioning tests
License: MIT
BuildArch: noarch
AutoReqProv: no
Source0: nrvk-node-agent
%description
The node agent of norvane's provisioning tests.
%install
install -D -m 0755 %{SOURCE0} %{buildroot}/usr/bin/nrvk-node-agent
%files
/usr/bin/nrvk-node-agent
SPEC
  rpmbuild --quiet --define "_topdir $top" --define "__brp_mangle_shebangs /bin/true" -bb "$top/SPECS/agent.spec" >/dev/null
  mkdir -p "$out/rpms"
  cp "$top/RPMS/noarch/nrvk-node-agent-$version-1.noarch.rpm" "$out/rpms/"
done
key_id=$(gpg --batch --list-keys --with-colons | awk -F: '$1 == "pub" { print $5; exit }')
rpmsign --define "_gpg_name $key_id" --define "_gpg_path $GNUPGHOME" --define "__gpg $(command -v gpg)" \
  --addsign "$out"/rpms/*.rpm >/dev/null 2>&1 || { echo "build_repo: rpmsign failed" >&2; exit 1; }
for repo in yum yum-test; do
  mkdir -p "$out/$repo/Packages"
  cp "$out"/rpms/*.rpm "$out/$repo/Packages/"
  createrepo_c --quiet "$out/$repo"
done
rm -rf "$out/rpms"
echo "$stamp" >"$out/.complete"
