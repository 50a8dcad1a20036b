// Opening a URL in the user's web browser for the login.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/environment.hpp"
#include "sys/process.hpp"
#include "result/error.hpp"

namespace nv::auth {

/// The command line that opens `url`: the BROWSER variable split at spaces,
/// with "%s" replaced by the URL or, without "%s", the URL appended; else xdg-open.
std::vector<std::string> BrowserCommand(const sys::Environment& env, std::string_view url);

struct BrowserOptions {
  /// Where the launcher's and the browser's output go: never our stdout,
  /// which may be carrying a result (an exec credential) to a program.
  int output_fd = 2;
  /// How long to watch for a launcher that fails right away.
  std::chrono::milliseconds settle{300};
  /// xdg-open on a machine without a desktop tries its list of browsers for a
  /// while before it gives up: a failure within `watch` of the start goes to
  /// `late_failure` (called on another thread).
  std::chrono::milliseconds watch{10000};
  std::function<void(const Error&)> late_failure;
  /// What starts it; null: the real runner.
  sys::ProcessRunner* runner = nullptr;
};

/// Why no browser can be opened on this machine, or "" when one may be: without
/// BROWSER, opening one needs a desktop session (X11 or Wayland).
std::string NoBrowserReason(const sys::Environment& env);

/// How a person elsewhere reaches this machine with ssh, for hints: the
/// address and port of the SSH session we run in (SSH_CONNECTION), else the host name.
std::string SshDestination(const sys::Environment& env);

/// Starts the browser without a shell (the URL is never interpreted) and
/// does not wait for it: a command that cannot be started, or that exits
/// unsuccessfully within `settle`, is an error; a later failure within `watch`
/// is reported to `late_failure`.
Status OpenBrowser(const sys::Environment& env, std::string_view url, BrowserOptions options = {});

}  // namespace nv::auth
