#include "sys/lock_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sys/file_io.hpp"

namespace nv::sys {

Result<LockFile> LockFile::Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  std::filesystem::path lock = path.string() + ".lock";
  // Holders keep it for the few milliseconds of a read, merge and rename.
  constexpr std::chrono::milliseconds kPoll{20};
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return LockFile(std::move(lock));
    }
    if (errno != EEXIST) return Fail(PathError("open", lock, errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail(lock.string() + " exists: another program is changing " + path.string() +
                  " (remove the lock file if none is)");
    }
    std::this_thread::sleep_for(kPoll);
  }
}

LockFile::LockFile(LockFile&& other) noexcept : lock_(std::move(other.lock_)) { other.lock_.clear(); }

LockFile::~LockFile() {
  if (!lock_.empty()) ::unlink(lock_.c_str());
}

}  // namespace nv::sys
