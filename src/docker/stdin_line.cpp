#include "docker/stdin_line.hpp"

#include <algorithm>
#include <cstring>

namespace nv::docker {

namespace {

// `data` holds what was read so far; `eof` says nothing more will come.
Result<std::string> LineOf(std::string_view data, bool eof, size_t max) {
  size_t nl = data.substr(0, max).find('\n');
  std::string_view line;
  if (nl != std::string_view::npos) {
    line = data.substr(0, nl);
  } else if (data.size() >= max) {
    return Fail("token too long");
  } else if (data.empty() || !eof) {
    return Fail("EOF");
  } else {
    line = data;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

// Reads only up to the first line feed (as it arrives): Docker may keep its end
// of the pipe open, and what follows the line is none of our business.
Result<std::string> ReadFirstLine(io::Reader& in, size_t max) {
  std::string data;
  char buf[4096];
  while (data.size() < max) {
    size_t want = std::min(sizeof buf, max - data.size());
    auto n = in.Read(buf, want);
    if (!n) return Fail(n.error());
    if (*n == 0) return LineOf(data, true, max);
    data.append(buf, *n);
    if (std::memchr(buf, '\n', *n) != nullptr) break;
  }
  return LineOf(data, false, max);
}

}  // namespace nv::docker
