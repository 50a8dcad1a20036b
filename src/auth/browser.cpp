/*
 * Works out how to open a URL on this machine and starts the browser. OpenBrowser turns the
 * environment into an argument vector through BrowserCommand and passes it to a process runner.
 * NoBrowserReason and SshDestination start nothing: they only read the environment or host name,
 * to produce text for the user.
 */
#include "auth/browser.hpp"

#include <unistd.h>

#include <sstream>

namespace nv::auth {

std::vector<std::string> BrowserCommand(const sys::Environment& env, std::string_view url) {
  std::vector<std::string> argv;
  std::string browser = env.Get("BROWSER").value_or("");
  // Runs of spaces yield empty pieces, which are skipped: "firefox  --new-window" gives two
  // arguments. A value of spaces alone gives none and falls back to xdg-open.
  for (size_t start = 0; start < browser.size();) {
    size_t end = browser.find(' ', start);
    if (end == std::string::npos) end = browser.size();
    if (end > start) argv.emplace_back(browser, start, end - start);
    start = end + 1;
  }
  if (argv.empty()) return {"xdg-open", std::string(url)};
  bool placed = false;
  for (std::string& arg : argv) {
    // The search resumes after the inserted URL, so a "%s" inside the URL itself is not replaced
    // again, which could loop forever.
    for (size_t at = arg.find("%s"); at != std::string::npos; at = arg.find("%s", at + url.size())) {
      arg.replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed) argv.emplace_back(url);
  return argv;
}

std::string NoBrowserReason(const sys::Environment& env) {
  // A variable set to an empty string counts as not set.
  auto set = [&env](const char* name) { return !env.Get(name).value_or("").empty(); };
  if (set("BROWSER") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return "";
  return "there is no display (DISPLAY and WAYLAND_DISPLAY are not set) and BROWSER is not set";
}

std::string SshDestination(const sys::Environment& env) {
  // "client-address client-port server-address server-port"
  std::istringstream fields(env.Get("SSH_CONNECTION").value_or(""));
  std::string client, client_port, server, server_port;
  // All four fields must be present, otherwise the host name is used. Port 2222 on server h gives
  // "-p 2222 h"; port 22 gives just "h".
  if (fields >> client >> client_port >> server >> server_port) {
    // An IPv6 address as ssh takes it on its command line needs no brackets.
    return server_port == "22" ? server : "-p " + server_port + " " + server;
  }
  // The buffer is zeroed and its last byte withheld from gethostname, so the name stays terminated
  // even if it is cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  return "this-machine";
}

Status OpenBrowser(const sys::Environment& env, std::string_view url, BrowserOptions options) {
  sys::ProcessRunner& runner = options.runner != nullptr ? *options.runner : sys::SystemProcessRunner();
  return runner.StartDetached(BrowserCommand(env, url),
                              {.output_fd = options.output_fd,
                              .settle = options.settle,
                              .watch = options.watch,
                              .late_failure = std::move(options.late_failure)});
}

}  // namespace nv::auth
