// The steps the file writers of this folder share: a temporary file beside the
// one it is to replace, written whole and synced before anyone renames it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_io.hpp"

namespace nv::sys {

struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct Temporary {
  std::string path;
  /// Of the temporary as written: after a rename, of the file in its place.
  FileStamp stamp;
};

/// Writes `content` to a new temporary file ".<name>.tmp-<pid>-XXXXXX" beside
/// `path`, with `mode` (and `owner` when set), synced and closed. Temporaries of
/// this naming left by writers that are gone are removed first.
Result<Temporary> WriteTemporary(const std::filesystem::path& path, std::string_view content, mode_t mode,
                                 std::optional<FileOwner> owner);

FileStamp StampOf(const struct stat& st);

mode_t CurrentUmask();

}  // namespace nv::sys
