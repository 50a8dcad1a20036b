#include "sys/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "sys/file_io.hpp"

namespace nv::sys {

namespace {

// What our own lock files hold: kubectl's are empty, and only ours may be
// recognised as left by a writer that died.
constexpr std::string_view kOwnMark = "norvane lock\n";

// A lock of ours whose holder is gone: killed writers cannot remove their lock,
// but the flock(2) a holder keeps on it goes with the process. The lock is
// removed only while we hold that flock on the very file the path still names,
// so a fresh lock taken by another writer meanwhile is never the one removed.
void RemoveIfAbandoned(const std::filesystem::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[kOwnMark.size()];
  struct stat held {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::pread(fd, buf, sizeof buf, 0) == static_cast<ssize_t>(sizeof buf) &&
      std::string_view(buf, sizeof buf) == kOwnMark && ::fstat(fd, &held) == 0 && ::stat(lock.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    ::unlink(lock.c_str());
  }
  ::close(fd);  // drops the flock too
}

}  // namespace

Result<LockFile> LockFile::Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  std::filesystem::path lock = path.string() + ".lock";
  // Holders keep it for the few milliseconds of a read, merge and rename.
  constexpr std::chrono::milliseconds kPoll{20};
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Held before the mark is written: a file with the mark and no flock is abandoned.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      (void)!::write(fd, kOwnMark.data(), kOwnMark.size());
      return LockFile(std::move(lock), fd);
    }
    if (errno != EEXIST) return Fail(PathError("open", lock, errno));
    RemoveIfAbandoned(lock);
    if (std::chrono::steady_clock::now() >= deadline) {
      if (::access(lock.c_str(), F_OK) != 0) continue;  // just removed as abandoned
      return Fail(lock.string() + " exists: another program is changing " + path.string() +
                  " (remove the lock file if none is)");
    }
    std::this_thread::sleep_for(kPoll);
  }
}

LockFile::LockFile(LockFile&& other) noexcept : lock_(std::move(other.lock_)), fd_(other.fd_) {
  other.lock_.clear();
  other.fd_ = -1;
}

LockFile::~LockFile() {
  // Removed before the flock goes, so a waiter that gets the flock finds another file (or none) at the path.
  if (!lock_.empty()) ::unlink(lock_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nv::sys
