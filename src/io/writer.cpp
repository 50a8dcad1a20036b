/*
 * Gathers small writes in a buffer and passes them to the descriptor, looping over partial writes
 * until the data is out or an error ends it.
 */
#include "io/writer.hpp"

#include <errno.h>
#include <unistd.h>

namespace nv::io {

namespace {
void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void FdWriter::Write(std::string_view chunk) {
  if (buf_.size() + chunk.size() > cap_) {
    Flush();
    // Flushing first keeps the output in order; a chunk that would fill the buffer alone then
    // skips it.
    if (chunk.size() >= cap_) {
      WriteAll(fd_, chunk);
      return;
    }
  }
  buf_.append(chunk);
}

void FdWriter::Flush() {
  if (buf_.empty()) return;
  WriteAll(fd_, buf_);
  buf_.clear();
}

}  // namespace nv::io
