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
#include "sys/temporary_file.hpp"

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

bool FileStamp::SameAs(const FileStamp& other) const {
  return dev == other.dev && ino == other.ino && size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
         mtime.tv_nsec == other.mtime.tv_nsec;
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{.dev = st.st_dev,
                   .ino = st.st_ino,
                   .size = st.st_size,
                   .mtime = st.st_mtim,
                   .mode = static_cast<mode_t>(st.st_mode & 07777),
                   .uid = st.st_uid,
                   .gid = st.st_gid};
}

namespace {

std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (uint64_t{1} << 10) && bytes % (uint64_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

Error TooLarge(const std::filesystem::path& path, uint64_t max_size) {
  return Error::New("read " + path.string() + ": larger than " + SizeText(max_size));
}

}  // namespace

Result<FileRead> ReadFileStamped(const std::filesystem::path& path, uint64_t max_size) {
  // Non-blocking, so that a FIFO in the file's place fails below instead of
  // waiting for a writer that never comes.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return FileRead{};
    return std::unexpected(PathError("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(PathError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(PathError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error::New("read " + path.string() + ": not a regular file"));
  if (static_cast<uint64_t>(st.st_size) > max_size) return std::unexpected(TooLarge(path, max_size));
  FileRead out{.text = std::string(), .stamp = StampOf(st)};
  std::string& text = *out.text;
  if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("read", path, errno));
    }
    if (n == 0) return out;
    // A file that grows while it is read (or one whose size the kernel does not tell).
    if (text.size() + static_cast<size_t>(n) > max_size) return std::unexpected(TooLarge(path, max_size));
    text.append(buf, static_cast<size_t>(n));
  }
}

Result<std::optional<std::string>> ReadFileIfExists(const std::filesystem::path& path, uint64_t max_size) {
  auto read = ReadFileStamped(path, max_size);
  if (!read) return std::unexpected(read.error());
  return std::move(read->text);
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

// Removes the temporaries in `dir` whose names start with `prefix` and whose
// writer is gone (files, or directories with all they hold); those of live
// writers stay. Best effort: a failure here must not stop the write that follows.
void RemoveStale(const std::filesystem::path& dir, const std::string& prefix, bool directories) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  time_t now = ::time(nullptr);
  uid_t me = ::geteuid();
  std::vector<std::string> stale;
  while (const struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!entry.starts_with(prefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    // Root also clears those it made for the owner of the file it rewrote.
    if (st.st_uid != me && me != 0) continue;
    if (StaleTemporary(entry.substr(prefix.size()), st, now)) stale.emplace_back(entry);
  }
  ::closedir(d);
  for (const std::string& name : stale) {
    std::error_code ignored;
    // remove_all takes a link found inside as a link: nothing outside is touched.
    if (directories)
      std::filesystem::remove_all(dir / name, ignored);
    else
      ::unlink((dir / name).c_str());
  }
}

}  // namespace

Result<std::filesystem::path> MakeTemporaryDir(const std::filesystem::path& dir, std::string_view prefix) {
  RemoveStale(dir, std::string(prefix), true);
  std::string tmpl = (dir / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(PathError("mkdirtemp", tmpl, errno));
  return std::filesystem::path(tmpl);
}

Result<Temporary> WriteTemporary(const std::filesystem::path& path, std::string_view content, mode_t mode,
                                 std::optional<FileOwner> owner) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  RemoveStale(dir, "." + path.filename().string() + ".tmp-", false);
  // The name carries our process id so that a later writer can tell the
  // leftovers of a killed one from a file another writer is filling now.
  std::string tmpl =
      (dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkostemp creates the file 0600 and exclusively: until the content is
  // whole and the owner and mode are the final ones, nobody else can read it.
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(PathError("open", tmpl, errno));
  auto fail = [&](std::string_view op, const std::filesystem::path& p, int err) -> Result<Temporary> {
    fd.Close();
    ::unlink(tmpl.c_str());
    return std::unexpected(PathError(op, p, err));
  };
  if (!WriteAll(fd.get(), content)) return fail("write", tmpl, errno);
  if (::fsync(fd.get()) != 0) return fail("sync", tmpl, errno);
  if (owner && ::fchown(fd.get(), owner->uid, owner->gid) != 0) return fail("chown", tmpl, errno);
  // After the owner: a change of owner clears the set-id bits.
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return fail("chmod", tmpl, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail("stat", tmpl, errno);
  if (fd.Close() != 0) return fail("close", tmpl, errno);
  return Temporary{.path = tmpl, .stamp = StampOf(st)};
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

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  auto tmp = WriteTemporary(path, content, static_cast<mode_t>(mode), std::nullopt);
  if (!tmp) return std::unexpected(tmp.error());
  if (::rename(tmp->path.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp->path.c_str());
    return std::unexpected(PathError("rename", path, err));
  }
  return {};
}

}  // namespace nv::sys
