#include "auth/browser.hpp"

namespace nv::auth {

std::vector<std::string> BrowserCommand(const sys::Environment& env, std::string_view url) {
  std::vector<std::string> argv;
  std::string browser = env.Get("BROWSER").value_or("");
  for (size_t start = 0; start < browser.size();) {
    size_t end = browser.find(' ', start);
    if (end == std::string::npos) end = browser.size();
    if (end > start) argv.emplace_back(browser, start, end - start);
    start = end + 1;
  }
  if (argv.empty()) return {"xdg-open", std::string(url)};
  bool placed = false;
  for (std::string& arg : argv) {
    for (size_t at = arg.find("%s"); at != std::string::npos; at = arg.find("%s", at + url.size())) {
      arg.replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed) argv.emplace_back(url);
  return argv;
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
