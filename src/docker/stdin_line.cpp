#include "docker/stdin_line.hpp"

#include <unistd.h>

#include <cerrno>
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

Result<std::string> ReadLineFromFd(int fd, size_t max) {
  std::string data;
  char buf[4096];
  while (data.size() < max) {
    size_t want = std::min(sizeof buf, max - data.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("read /dev/stdin: ") + std::strerror(errno));
    }
    if (n == 0) return LineOf(data, true, max);
    data.append(buf, static_cast<size_t>(n));
    if (std::memchr(buf, '\n', static_cast<size_t>(n)) != nullptr) break;
  }
  return LineOf(data, false, max);
}

}  // namespace

Result<std::string> ReadFirstLine(io::Reader& in, size_t max) {
  if (auto* fd_in = dynamic_cast<io::FdReader*>(&in)) return ReadLineFromFd(fd_in->fd(), max);
  auto all = in.ReadAll();
  if (!all) return Fail(all.error());
  return LineOf(*all, true, max);
}

}  // namespace nv::docker
