#include "sys/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/fd.hpp"

namespace nv::sys {

Error PathError(std::string_view op, const std::filesystem::path& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return Error::New(std::string(op) + " " + path.string() + ": " + reason);
}

namespace {

bool IsDir(const std::string& p, bool follow) {
  struct stat st;
  int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
  return rc == 0 && S_ISDIR(st.st_mode);
}

// The parent of a path in Go's MkdirAll sense: the text before the last
// element, or empty when there is no parent left to create.
std::string ParentForMkdir(const std::string& p) {
  size_t i = p.size();
  while (i > 0 && p[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && p[j - 1] != '/') --j;
  if (j <= 1) return "";
  return p.substr(0, j - 1);
}

}  // namespace

Result<std::optional<std::string>> ReadFileIfExists(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(PathError("open", path, errno));
  }
  struct stat st;
  std::string out;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("read", path, errno));
    }
    if (n == 0) return std::optional<std::string>(std::move(out));
    out.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  auto text = ReadFileIfExists(path);
  return text ? std::move(*text) : std::nullopt;
}

Status MkdirAll(const std::filesystem::path& dir, unsigned mode) {
  // Walk up to the nearest existing ancestor, then create downwards.
  std::vector<std::string> missing;
  std::string p = dir.string();
  while (!p.empty()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      return std::unexpected(PathError("mkdir", p, ENOTDIR));
    }
    missing.push_back(p);
    p = ParentForMkdir(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) != 0) {
      int err = errno;
      // "a/." and races with another process creating it too end up here.
      if (IsDir(*it, false)) continue;
      return std::unexpected(PathError("mkdir", *it, err));
    }
  }
  return {};
}

namespace {

// A temporary file left by a writer that is gone has no other reader or
// writer, but it may hold a copy of every secret of the file it was to become.
// Writers that died are known by the process id in the name; names without
// one (or a process id reused since) are judged by age: no write takes that long.
constexpr time_t kStaleTemporaryAge = 60;

bool StaleTemporary(std::string_view rest, const struct stat& st, time_t now) {
  if (now - st.st_mtime >= kStaleTemporaryAge) return true;
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return false;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of our own naming beside `name` in `dir` whose
// writer is gone; those of live writers stay. Best effort: a failure here must
// not stop the write that follows.
void RemoveStaleTemporaries(const std::filesystem::path& dir, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  time_t now = ::time(nullptr);
  uid_t me = ::geteuid();
  while (const struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!entry.starts_with(prefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (StaleTemporary(entry.substr(prefix.size()), st, now)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Writes through a temporary file beside `path` created with `mode`, renamed
// over it. The name carries our process id so that a later writer can tell
// the leftovers of a killed one from a file another writer is filling now.
Status WriteThroughTemporary(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  RemoveStaleTemporaries(dir, path.filename().string());
  std::string tmpl =
      (dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkostemp creates the file 0600 and exclusively.
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(PathError("open", tmpl, errno));
  auto fail = [&](std::string_view op, const std::filesystem::path& p, int err) -> Status {
    fd.Close();
    ::unlink(tmpl.c_str());
    return std::unexpected(PathError(op, p, err));
  };
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return fail("chmod", tmpl, errno);
  if (!WriteAll(fd.get(), content)) return fail("write", tmpl, errno);
  if (::fsync(fd.get()) != 0) return fail("sync", tmpl, errno);
  if (fd.Close() != 0) return fail("close", tmpl, errno);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail("rename", path, errno);
  return {};
}

// Read, not set-and-restore: umask(2) can only be read by changing it, and a
// thread creating a file in that moment would get the wrong mode.
mode_t CurrentUmask() {
  if (auto status = ReadWholeFile("/proc/self/status")) {
    size_t at = status->find("\nUmask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
  }
  return 022;
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content) {
  return WriteThroughTemporary(path, content, 0600);
}

Result<std::filesystem::path> FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(PathError("readlink", p, errno));
    target.resize(static_cast<size_t>(n));
    std::filesystem::path next(target);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return std::unexpected(PathError("open", path, ELOOP));
}

Status ReplaceFile(const std::filesystem::path& path, std::string_view content, unsigned create_mode) {
  auto target = FollowLinks(path);
  if (!target) return std::unexpected(target.error());
  struct stat st;
  mode_t mode =
      ::stat(target->c_str(), &st) == 0 ? (st.st_mode & 07777) : (static_cast<mode_t>(create_mode) & ~CurrentUmask());
  return WriteThroughTemporary(*target, content, mode);
}

}  // namespace nv::sys
