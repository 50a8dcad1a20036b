// Writing what an archive holds into one directory and nowhere else. Every step
// below the directory goes through the handle of the directory above it and
// refuses symbolic links, so neither a name with ".." nor a link planted under
// the directory (by an archive, or by anyone else while we write) can send a
// write outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "archive/tar_gz_reader.hpp"
#include "result/error.hpp"

namespace nv::agents {

class ConfinedDir {
 public:
  /// Opens the existing directory `dir`.
  static Result<ConfinedDir> Open(const std::filesystem::path& dir);
  ~ConfinedDir();
  ConfinedDir(ConfinedDir&& other) noexcept;
  ConfinedDir& operator=(ConfinedDir&&) = delete;
  ConfinedDir(const ConfinedDir&) = delete;
  ConfinedDir& operator=(const ConfinedDir&) = delete;

  /// Creates `relative` and its missing parents, mode 0755 (less the umask).
  /// `relative` must be a plain relative path (archive::IsPlainRelativePath).
  Status MakeDirs(std::string_view relative) const;
  /// Creates `relative` (missing parents 0755, the file 0644, less the umask) or
  /// truncates it, and copies the current entry's data of `reader` into it:
  /// at most `budget` bytes, which it lowers by what it writes. Data past the
  /// budget is not written, and the copy fails with `over_budget`.
  Status WriteFile(std::string_view relative, archive::TarGzReader& reader, uint64_t& budget,
                   std::string_view over_budget) const;

 private:
  ConfinedDir(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  /// The directory `relative` names, created where missing, as an open handle.
  Result<int> OpenDirs(std::string_view relative) const;

  std::filesystem::path path_;
  int fd_;
};

}  // namespace nv::agents
