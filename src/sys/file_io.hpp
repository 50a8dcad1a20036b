// File-system steps behind plain functions so no caller hand-rolls a torn
// write; shared by the stores and the integrations, with failures worded as Go's os
// package words them ("mkdir /a/b: not a directory"), since those messages
// are what start-up prints when it stops.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::sys {

/// "<op> <path>: <reason>", the reason being strerror(err) starting lower-case.
Error PathError(std::string_view op, const std::filesystem::path& path, int err);

/// The most of a file that is read: far beyond any settings file, and a file
/// that is endless (a link to /dev/zero) or huge is refused before it costs.
inline constexpr uint64_t kMaxReadFile = uint64_t{64} << 20;

/// Which file a path named when it was read, and what it held then: another
/// program that replaced or rewrote it since changes one of these.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  /// Kept by a rewrite.
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  /// Same file, same size and time of the last write.
  bool SameAs(const FileStamp& other) const;
};

struct FileRead {
  /// nullopt when there is no file.
  std::optional<std::string> text;
  /// Of the file read; zero when there is none.
  FileStamp stamp;
};

/// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

/// The whole file; nullopt when there is none, an error ("open <path>: ...",
/// "read <path>: is a directory") when it exists but cannot be read. For files
/// of other programs, where an unreadable file must stop a rewrite. Only a
/// regular file is read, and one of at most `max_size` bytes: the open does
/// not wait on a FIFO, and a device or an endless file fails
/// ("read <path>: not a regular file", "read <path>: larger than 64 MiB").
Result<std::optional<std::string>> ReadFileIfExists(const std::filesystem::path& path,
                                                    uint64_t max_size = kMaxReadFile);

/// ReadFileIfExists, with the stamp of the file read.
Result<FileRead> ReadFileStamped(const std::filesystem::path& path, uint64_t max_size = kMaxReadFile);

/// Creates `dir` and every missing parent with `mode` (before the umask), as
/// Go's os.MkdirAll: an existing directory is fine, an existing non-directory
/// on the way fails with "mkdir <that path>: not a directory".
Status MkdirAll(const std::filesystem::path& dir, unsigned mode);

/// Writes `content` to a new 0600 temporary file beside `path`, flushes it to
/// disk and renames it over `path`: readers see the old file or the new one.
/// Temporary files of this naming (".<name>.tmp-<pid>-XXXXXX") left beside it
/// by writers that were killed, or older than a minute, are removed first.
/// `mode` is the new file's (not less the umask; a file of our own).
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600);

/// A new directory in `dir` named `prefix`, our process id and a random part,
/// in which to build what is then renamed into place. Directories of this
/// naming left by processes that are gone (or older than a minute) are removed
/// first, with everything in them.
Result<std::filesystem::path> MakeTemporaryDir(const std::filesystem::path& dir, std::string_view prefix);

/// The new content of a file from what it holds now (nullopt: there is no file).
using Rewrite = std::function<Result<std::string>(const std::optional<std::string>& current)>;

/// Rewrites another program's file without ever leaving it torn or losing what
/// it saved meanwhile. A symbolic link is followed to the file it names (the
/// link stays) when the link is ours or root's and the file's owner could write
/// where it points; missing parents are made 0755. The file is read (as
/// ReadFileIfExists), `rewrite` makes the new content, which goes through a
/// synced temporary file beside it and takes its place. An existing file keeps
/// its mode, owner and group; a new one gets `create_mode` less the umask (and,
/// made by root, the owner of its directory). When another program replaced or
/// rewrote the file between the read and the swap, its save is read again and
/// `rewrite` applied to it; after a few such rounds the rewrite fails.
Status UpdateFile(const std::filesystem::path& path, const Rewrite& rewrite, unsigned create_mode);

/// UpdateFile with `content` whatever the file held.
Status ReplaceFile(const std::filesystem::path& path, std::string_view content, unsigned create_mode);

/// The file a chain of symbolic links ends at (the path itself when it is no
/// link; the last target need not exist).
Result<std::filesystem::path> FollowLinks(const std::filesystem::path& path);

}  // namespace nv::sys
