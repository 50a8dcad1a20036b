#include "io/reader.hpp"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nv::io {

Result<std::string> FdReader::ReadAll() {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("read /dev/stdin: ") + strerror(errno));
    }
    data.append(buf, static_cast<size_t>(n));
  }
}

Result<bool> FdReader::IsCharDevice() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(std::string("stat /dev/stdin: ") + strerror(errno));
  return S_ISCHR(st.st_mode);
}

}  // namespace nv::io
