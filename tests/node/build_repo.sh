#!/usr/bin/env bash
# Builds the package repository the provisioning tests install from: the
# node agent package "nrvk-node-agent" at 1.12.0 and 1.13.0, in a signed apt
# repository (release and pre-release paths) with the armoured signing key at
# yum/pubkey.gpg, laid out as the service's download server serves them.
#
#   bash tests/node/build_repo.sh OUT_DIR
#
# The test agent's `init` reads /etc/nrvk/node.yaml and registers the node with
# the cluster API of the test stand-in (tests/node/nrvk-node-agent). Idempotent:
# nothing happens when OUT_DIR/.complete exists.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
[ -f "$out/.complete" ] && exit 0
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
touch "$out/.complete"
