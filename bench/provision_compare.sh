#!/usr/bin/env bash
# Provisioning a loopback machine end to end with the program, against the same
# remote commands run with ssh(1) one after another from a shell, the way a
# person scripting it would: one SSH connection per command. The program opens
# one connection for the whole run (plus its reachability probe), so it should
# take no longer than the script: ratio <= 1.0.
#
#   sudo bash bench/provision_compare.sh [BUILD_DIR]    # BUILD_DIR defaults to build
#
# Needs the targets norvane and bench_node built, the golden root and the node
# repository (scripts/golden_root.sh BUILD_DIR/golden-root, tests/node/build_repo.sh
# BUILD_DIR/node-repo), root (the machine is namespaces and an overlay), hyperfine.
# Both sides run with the package purged and the files removed first (hyperfine's
# --prepare), because the install changes the machine; the program runs with
# --no-wait, as the script has nothing to wait for either.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
for tool in hyperfine ssh python3; do
  command -v "$tool" >/dev/null || { echo "provision_compare: $tool is not installed" >&2; exit 1; }
done
for file in "$build/norvane" "$build/bench_node" "$build/node-repo/.complete"; do
  [ -e "$file" ] || { echo "provision_compare: $file is missing (see the usage above)" >&2; exit 1; }
done

# Our own folder, closed to others: the node file written below holds the
# (stand-in's) bootstrap token and key.
work=$(umask 077 && mktemp -d)
node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null || true; wait "$node_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench_node" "$build/node-repo" >"$work/node.env" 2>"$work/node.log" &
node_pid=$!
for _ in $(seq 300); do
  grep -q '^READY=1' "$work/node.env" && break
  kill -0 "$node_pid" 2>/dev/null || { cat "$work/node.log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^READY=1' "$work/node.env" || { echo "provision_compare: the machine did not start" >&2; exit 1; }
# shellcheck disable=SC1091
. "$work/node.env"

ssh_opts=(-F /dev/null -i "$NODE_KEY" -p "$NODE_PORT" -o IdentitiesOnly=yes -o BatchMode=yes
  -o UserKnownHostsFile="$NODE_KNOWN_HOSTS" -o StrictHostKeyChecking=yes -o LogLevel=ERROR)
printf -v ssh_line '%q ' ssh "${ssh_opts[@]}" "root@$NODE_HOST"
on_machine() { ssh "${ssh_opts[@]}" "root@$NODE_HOST" "$@"; }

# The program, with its settings in a script rather than on a command line.
cat >"$work/norvane.sh" <<SCRIPT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export NORVANE_SERVER=$API_URL/v1 NORVANE_DOWNLOAD_BASE_URL=$DOWNLOADS_URL NORVANE_AUTH_SERVER=$API_URL SSL_CERT_FILE=$CA_FILE
export NORVANE_ACCESS_TOKEN_ID=ci-client NORVANE_ACCESS_TOKEN_SECRET=ci-secret NORVANE_ORGANIZATION_ID=org-1
unset CI
exec $build/norvane clusters add-self-managed-node $CLUSTER_ID --host $NODE_HOST --ssh-port $NODE_PORT \\
  --ssh-key $NODE_KEY --region eu-central --zone eu-central-1a --no-wait "\$@" >/dev/null 2>&1
SCRIPT

# Back to the machine as it was before any install.
cat >"$work/reset.sh" <<SCRIPT
$ssh_line 'apt-get purge -y -q nrvk-node-agent >/dev/null 2>&1; rm -rf /etc/nrvk /etc/apt/keyrings/norvane.asc /etc/apt/sources.list.d/norvane*.list'
SCRIPT

# What both sides must leave behind.
state() {
  on_machine 'dpkg-query -W -f "\${Version}\n" nrvk-node-agent; stat -c "%n %a" /etc/nrvk/node.yaml /etc/apt/keyrings/norvane.asc /etc/apt/sources.list.d/norvane.list; md5sum /etc/nrvk/node.yaml /etc/apt/keyrings/norvane.asc /etc/apt/sources.list.d/norvane.list' 2>&1
}

# One program run gives the files the script writes: the key, the source list
# and the node file are what the program derives from the service's answers.
bash "$work/reset.sh"
bash "$work/norvane.sh" || { echo "provision_compare: the program failed:" >&2; bash "$work/norvane.sh" --verbose; exit 1; }
state >"$work/state.program"
mkdir -p "$work/files"
cp "$NODE_ROOT/etc/apt/keyrings/norvane.asc" "$NODE_ROOT/etc/apt/sources.list.d/norvane.list" \
  "$NODE_ROOT/etc/nrvk/node.yaml" "$work/files/"

# The same remote commands as a --verbose run of the program logs them, one ssh each.
cat >"$work/by_ssh.sh" <<SCRIPT
set -e
s() { $ssh_line "\$@"; }
s 'uname -s' >/dev/null
s 'cat /etc/os-release 2>/dev/null || cat /usr/lib/os-release' >/dev/null
s 'id -u' >/dev/null
s 'cat > /etc/apt/keyrings/norvane.asc && chmod 0644 /etc/apt/keyrings/norvane.asc' <$work/files/norvane.asc
s "test -e '/etc/apt/sources.list.d/norvane.list'" || true
s 'cat > /etc/apt/sources.list.d/norvane.list && chmod 0644 /etc/apt/sources.list.d/norvane.list' <$work/files/norvane.list
s "rm -f -- '/etc/apt/sources.list.d/norvane-test.list'"
s 'apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold update 2>&1' >/dev/null
s 'DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold --allow-downgrades install nrvk-node-agent=1.12.0 2>&1' >/dev/null
s 'hostname 2> /dev/null' >/dev/null
s "test -e '/etc/nrvk'" || true
s "mkdir -p -- '/etc/nrvk'"
s "chmod '0755' -- '/etc/nrvk'"
s 'umask 077 && cat > /etc/nrvk/node.yaml && chmod 0600 /etc/nrvk/node.yaml' <$work/files/node.yaml
s "test -e '/usr/lib/systemd/system/nrvk-node-agent-init.service'" || true
s '/usr/bin/nrvk-node-agent init 2>&1' >/dev/null
SCRIPT

bash "$work/reset.sh"
bash "$work/by_ssh.sh"
state >"$work/state.ssh"
if ! diff -u "$work/state.program" "$work/state.ssh" >&2; then
  echo "provision_compare: the two sides leave the machine in different states" >&2
  exit 1
fi
grep -q '^1\.12\.0$' "$work/state.program" || { echo "provision_compare: no agent installed:" >&2; cat "$work/state.program" >&2; exit 1; }
echo "both leave the machine in the same state:" >&2
sed 's/^/  /' "$work/state.program" >&2

hyperfine --runs "$runs" --prepare "bash $work/reset.sh" --export-json "$work/times.json" \
  -n norvane "bash $work/norvane.sh" -n ssh-per-command "bash $work/by_ssh.sh" >&2

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["norvane"], r["ssh-per-command"]
print(f"norvane          {a['mean']*1000:8.1f} ms ± {a['stddev']*1000:.1f}")
print(f"ssh per command  {b['mean']*1000:8.1f} ms ± {b['stddev']*1000:.1f}")
print(f"ratio            {a['mean']/b['mean']:8.2f}x (target <= 1.0x)")
PY
