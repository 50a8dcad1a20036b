#!/usr/bin/env bash
# Sets up a fresh Debian machine for norvane and builds the program at
# build/norvane (and the demo's stand-in service, build/norvane-standin).
# Installs every package the build, the tests and the benchmarks need;
# scripts/test.sh builds the tests and the sanitizer configurations before it
# runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake g++ pkg-config
  # The compiler cache every configuration builds through (its folder outlives the checkout).
  ccache
  libgtest-dev libgmock-dev
  libyaml-dev libtomlplusplus-dev libcurl4-openssl-dev libcurl3-gnutls libcpp-httplib-dev
  jq hyperfine python3-jmespath jp time
  # The coding-agent tests serve git repositories over HTTP (git http-backend
  # behind tests/agents/github_standin.py).
  git python3
  tmux
  # The documented examples run in a network of their own; curl plays the browser of the demo login.
  curl util-linux
  # The completion tests' shells: bash's completion functions (the file-name quoting), zsh and fish.
  zsh fish bash-completion
  # The login tests' other machine: a network namespace and relays (socat) in and out.
  socat
  chromium
  skopeo docker-registry apache2-utils iproute2
  # The SSH connection (libssh, opened at run time), and the SSH tests' machines:
  # scripts/golden_root.sh builds their Debian root, the client tools drive them.
  libssh-dev
  # The agents' installer unpacks the plugin's tar.gz with libarchive (opened at run time).
  libarchive-dev
  debootstrap openssh-client gnupg dpkg-dev apt-utils
  # The node agent's yum repository for the machines that install through dnf
  # (tests/node/build_repo.sh): rpmbuild and rpmsign, createrepo_c.
  rpm createrepo-c
  # The Debian package (scripts/package.sh) and its check.
  lintian
  clang-tidy-16 clang-format-16
  # bench/fuzz.sh builds the fuzz targets with clang 16 and its libFuzzer and sanitizer runtimes.
  clang-16 libclang-rt-16-dev
)
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 "${packages[@]}"

# The login tests run a real OAuth 2.0 provider on Node (tests/oauth, pinned
# by its lock file) with headless Chromium (above) as the browser.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 nodejs npm
fi
# The machines of the SSH tests that boot systemd (the node agent's unit) run
# under systemd-nspawn; without its recommends, nothing else of systemd's starts here.
$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 systemd-container

npm ci --prefix tests/oauth --no-audit --no-fund
# The MCP bridge is tested between a client and a server of the official MCP SDK.
npm ci --prefix tests/mcp --no-audit --no-fund
# `norvane agents` is tested against the real Claude Code, Codex and Copilot CLI
# (pinned in tests/agents; about 0.9 GB).
npm ci --prefix tests/agents --no-audit --no-fund
# kubectl talks to the stand-in's cluster API through our exec credential plugin.
command -v kubectl >/dev/null || { echo "setup: kubectl is required by the tests and is not installed" >&2; exit 1; }

source scripts/configurations.sh
nv_build_program
echo "built: build/norvane (try build/norvane --version; the README's demo starts build/norvane-standin)"
echo "next: bash scripts/test.sh builds the tests and the sanitizer configurations, then runs the suite"
