/*
 * Creates directories and files below one open directory, one path component at a time. MakeDirs
 * and WriteFile both rely on OpenDirs, which makes and opens each level relative to the handle of
 * the level above, so a path is never resolved again from the top. Failures carry the path walked
 * so far, for messages only; the system calls use the handles.
 */
#include "agents/confined_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sys/fd.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {

namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;

// Opens `name` in `parent` as a directory, never through a symbolic link.
int OpenChildDir(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<ConfinedDir> ConfinedDir::Open(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(sys::PathError("open", dir, errno));
  return ConfinedDir(dir, fd);
}

ConfinedDir::~ConfinedDir() {
  if (fd_ >= 0) ::close(fd_);
}

ConfinedDir::ConfinedDir(ConfinedDir&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

// The caller owns the returned handle and must close it. An empty `relative` skips the loop and
// yields a duplicate of the root handle, which is how WriteFile gets the parent of a file without
// a slash.
Result<int> ConfinedDir::OpenDirs(std::string_view relative) const {
  int current = ::dup(fd_);
  if (current < 0) return Fail(sys::PathError("open", path_, errno));
  std::filesystem::path walked = path_;
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string name(relative.substr(start, slash - start));
    // For "a/b" the first pass takes "a" and sets start to 2; the second finds no slash, takes "b"
    // and sets start to 4, past the end.
    start = slash + 1;
    walked /= name;
    // Takes over the handle of the level above, so it is released on the error returns as well as
    // once the child is open.
    sys::Fd parent(current);
    // An existing name passes here whatever it is; the open below rejects it unless it is a
    // directory.
    if (::mkdirat(parent.get(), name.c_str(), kDirMode) != 0 && errno != EEXIST)
      return Fail(sys::PathError("mkdir", walked, errno));
    current = OpenChildDir(parent.get(), name);
    if (current < 0) {
      // ELOOP is a link in the way; to the caller, like a file there, it is no directory.
      int err = errno == ELOOP ? ENOTDIR : errno;
      return Fail(sys::PathError("mkdir", walked, err));
    }
  }
  return current;
}

Status ConfinedDir::MakeDirs(std::string_view relative) const {
  auto dir = OpenDirs(relative);
  if (!dir) return std::unexpected(dir.error());
  ::close(*dir);
  return {};
}

Status ConfinedDir::WriteFile(std::string_view relative, archive::TarGzReader& reader, uint64_t& budget,
                              std::string_view over_budget) const {
  size_t slash = relative.rfind('/');
  std::string_view parent_part = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto parent = OpenDirs(parent_part);
  if (!parent) return std::unexpected(parent.error());
  sys::Fd parent_fd(*parent);
  std::filesystem::path full = path_ / std::string(relative);
  // O_NOFOLLOW: a link in the file's place is refused, not written through.
  sys::Fd file(
      ::openat(parent_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (file.get() < 0) return Fail(sys::PathError("open", full, errno));
  auto copied = reader.ReadData([&](std::string_view block) -> Status {
    // The check comes before the write, so a block is written whole or not at all: with a budget
    // of 10 and two blocks of 6, the first leaves 4 and the second fails.
    if (block.size() > budget) return Fail(std::string(over_budget));
    budget -= block.size();
    if (!sys::WriteAll(file.get(), block)) return Fail(sys::PathError("write", full, errno));
    return {};
  });
  if (!copied) return copied;
  // Some file systems report a failed write only at close, so its result counts too.
  if (file.Close() != 0) return Fail(sys::PathError("close", full, errno));
  return {};
}

}  // namespace nv::agents
