/*
 * Fills a string of the requested length from the kernel. getrandom is tried first; ENOSYS from it
 * passes the buffer to a reader of /dev/urandom, which fills it from the start. Both loops add up
 * short reads until the buffer is full and retry after EINTR.
 */
#include "sys/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "sys/errno_text.hpp"

namespace nv::sys {
namespace {

Error RandomError(int err) { return Error::New("reading random bytes: " + ErrnoText(err)); }

// For kernels older than getrandom(2) (Linux 3.17).
Result<std::string> FromDevUrandom(std::string bytes) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(RandomError(errno));
  for (size_t got = 0; got < bytes.size();) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // errno is saved before close can change it. End of file sets no errno, so it becomes EIO;
      // retrying it could loop forever.
      int err = r < 0 ? errno : EIO;
      ::close(fd);
      return Fail(RandomError(err));
    }
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<std::string> RandomBytes(size_t n) {
  std::string bytes(n, '\0');
  // With n = 0 the loop body is skipped and the empty string is a success.
  for (size_t got = 0; got < n;) {
    ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ENOSYS) return FromDevUrandom(std::move(bytes));
    if (r < 0) return Fail(RandomError(errno));
    got += static_cast<size_t>(r);
  }
  return bytes;
}

}  // namespace nv::sys
