#include "provision/configurer/linux.hpp"

#include <string>

#include "provision/trailer.hpp"

namespace nv::provision::configurer {

Status Run(remote::Connection& host, std::string_view command) {
  std::string output;
  return Run(host, command, output);
}

Status Run(remote::Connection& host, std::string_view command, std::string& output) {
  auto r = host.Exec(std::string(command) + " 2>&1", {.sudo = true, .stream_output = true, .output = &output});
  if (!r) return Fail(WithTrailer(r.error(), Tail(output, kTailLines)));
  return {};
}

std::string Tail(std::string_view text, size_t n) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (n == 0) return "";
  // Walk back over n line breaks; the tail starts after the last one passed.
  size_t pos = text.size();
  for (size_t seen = 0; seen < n; ++seen) {
    size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    if (nl == std::string_view::npos) return std::string(text);
    pos = nl;
  }
  return std::string(text.substr(pos + 1));
}

}  // namespace nv::provision::configurer
