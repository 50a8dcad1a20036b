/*
 * Reads a file descriptor through POSIX calls. ReadAll repeats Read until it returns 0, the end of
 * input, and Read retries interrupted calls itself, so callers see only bytes, the end or a real
 * error.
 */
#include "io/reader.hpp"

#include <errno.h>
#include <string.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nv::io {

Result<std::string> FdReader::ReadAll() {
  std::string data;
  char buf[65536];
  for (;;) {
    auto n = Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) return data;
    data.append(buf, *n);
  }
}

Result<size_t> FdReader::Read(char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(std::string("read /dev/stdin: ") + strerror(errno));
  }
}

bool FdReader::WaitReadable(std::chrono::milliseconds timeout) {
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  // A signal during the wait reads as "not ready": LineWatcher's loop then checks its stop flag
  // before it waits again.
  if (n < 0 && errno == EINTR) return false;
  // An error or a hang-up counts as ready: Read then says what happened.
  return n != 0;
}

Result<bool> FdReader::IsCharDevice() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(std::string("stat /dev/stdin: ") + strerror(errno));
  return S_ISCHR(st.st_mode);
}

}  // namespace nv::io
