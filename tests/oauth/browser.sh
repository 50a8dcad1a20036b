#!/usr/bin/env bash
# The "browser" of the login tests: headless Chromium with a throwaway profile,
# HOME and XDG folders, so nothing of the machine's user leaks in or out. It
# loads the URL and follows the provider's redirects to the loopback callback.
# Name resolution is pinned to loopback: the success page's web fonts must not
# send the test machine onto the network.
# The final page's DOM is appended to $NV_TEST_BROWSER_DOM when that is set;
# Chromium's own chatter is shown only when it fails.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
chromium=$(command -v chromium || command -v chromium-browser) || { echo "browser.sh: chromium is not installed" >&2; exit 127; }
timeout "${NV_TEST_BROWSER_TIMEOUT:-60}" "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-dev-shm-usage \
  --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1" \
  --user-data-dir="$tmp/profile" --dump-dom "$1" >"$tmp/dom.html" 2>"$tmp/chromium.log"
status=$?
if [ -n "${NV_TEST_BROWSER_DOM:-}" ]; then cat "$tmp/dom.html" >>"$NV_TEST_BROWSER_DOM"; fi
if [ "$status" -ne 0 ]; then
  echo "browser.sh: chromium exited with status $status:" >&2
  cat "$tmp/chromium.log" >&2
fi
exit "$status"
