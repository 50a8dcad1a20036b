// File-system steps behind plain functions so no caller hand-rolls a torn
// write; shared by the stores and the integrations, with failures worded as Go's os
// package words them ("mkdir /a/b: not a directory"), since those messages
// are what start-up prints when it stops.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::sys {

/// "<op> <path>: <reason>", the reason being strerror(err) starting lower-case.
Error PathError(std::string_view op, const std::filesystem::path& path, int err);

/// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

/// The whole file; nullopt when there is none, an error ("open <path>: ...",
/// "read <path>: is a directory") when it exists but cannot be read. For files
/// of other programs, where an unreadable file must stop a rewrite.
Result<std::optional<std::string>> ReadFileIfExists(const std::filesystem::path& path);

/// Creates `dir` and every missing parent with `mode` (before the umask), as
/// Go's os.MkdirAll: an existing directory is fine, an existing non-directory
/// on the way fails with "mkdir <that path>: not a directory".
Status MkdirAll(const std::filesystem::path& dir, unsigned mode);

/// Writes `content` to a new 0600 temporary file beside `path`, flushes it to
/// disk and renames it over `path`: readers see the old file or the new one.
/// Temporary files of this naming (".<name>.tmp-<pid>-XXXXXX") left beside it
/// by writers that were killed, or older than a minute, are removed first.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content);

/// Rewrites another program's file without ever leaving it torn: a symbolic
/// link is followed to the file it names (the link stays), the content goes
/// through a temporary file beside that file and is renamed over it, and an
/// existing file keeps its mode; a new one gets `create_mode` less the umask.
Status ReplaceFile(const std::filesystem::path& path, std::string_view content, unsigned create_mode);

/// The file a chain of symbolic links ends at (the path itself when it is no
/// link; the last target need not exist).
Result<std::filesystem::path> FollowLinks(const std::filesystem::path& path);

}  // namespace nv::sys
