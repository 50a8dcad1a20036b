#!/usr/bin/env bash
# Builds the norvanehq/agents plugin repository as the coding agents see it, for
# the tests of `norvane agents setup`.
#
#   make_plugin_repo.sh CHECKOUT VERSION [VERSION...] [--bare BARE]
#
# CHECKOUT becomes a git work tree with one commit per VERSION, in order, each
# tagged vVERSION, and is left at the last one on branch main. With --bare, BARE also becomes a bare clone of it (the
# repository a git server offers), holding all those commits.
#
# The layout: the repository is one marketplace named norvane whose only plugin,
# norvane, is the repository itself ("source": "./"). Claude Code, Codex and
# Copilot CLI all read the marketplace from .claude-plugin/marketplace.json and
# the plugin from .claude-plugin/plugin.json; the marketplace entry carries the
# version as well because Claude Code and Copilot show the entry's version.
# Kiro gets its power from .kiro-power, and skills/ is shared by all.
set -euo pipefail

usage() { echo "usage: $0 CHECKOUT VERSION [VERSION...] [--bare BARE]" >&2; exit 2; }
[ $# -ge 2 ] || usage
checkout=$1
shift
versions=()
bare=""
while [ $# -gt 0 ]; do
  case $1 in
    --bare) [ $# -ge 2 ] || usage; bare=$2; shift 2 ;;
    *) versions+=("$1"); shift ;;
  esac
done
[ ${#versions[@]} -gt 0 ] || usage

write_files() {
  local dir=$1 version=$2
  mkdir -p "$dir/.claude-plugin" "$dir/.kiro-power" "$dir/skills/norvane-clusters"
  cat >"$dir/.claude-plugin/marketplace.json" <<JSON
{
  "name": "norvane",
  "owner": {"name": "Norvane"},
  "plugins": [
    {
      "name": "norvane",
      "source": "./",
      "version": "$version",
      "description": "Norvane skills, MCP server and feedback hooks"
    }
  ]
}
JSON
  cat >"$dir/.claude-plugin/plugin.json" <<JSON
{
  "name": "norvane",
  "version": "$version",
  "description": "Norvane skills, MCP server and feedback hooks",
  "author": {"name": "Norvane"}
}
JSON
  cat >"$dir/.mcp.json" <<'JSON'
{
  "mcpServers": {
    "norvane": {"command": "norvane", "args": ["mcp"]}
  }
}
JSON
  cat >"$dir/.kiro-power/plugin.json" <<JSON
{"name": "norvane", "version": "$version", "description": "Norvane skills and MCP tools"}
JSON
  cp "$dir/.mcp.json" "$dir/.kiro-power/mcp.json"
  cat >"$dir/skills/norvane-clusters/SKILL.md" <<MD
---
name: norvane-clusters
description: Look up Norvane Kubernetes clusters with the norvane command ($version).
---
Run \`norvane cluster list -o json\` and answer from its output.
MD
}

git_q() { git -C "$checkout" -c user.name=norvane-tests -c user.email=tests@norvane.invalid "$@"; }

rm -rf "$checkout"
mkdir -p "$checkout"
git -C "$checkout" init -q -b main
for version in "${versions[@]}"; do
  write_files "$checkout" "$version"
  git_q add -A
  git_q commit -q -m "norvane plugin $version"
  git_q tag "v$version"
done
if [ -n "$bare" ]; then
  rm -rf "$bare"
  mkdir -p "$(dirname "$bare")"
  git clone -q --bare "$checkout" "$bare"
fi
