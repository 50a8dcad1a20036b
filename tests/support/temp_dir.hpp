// A fresh directory under the system temp folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nv::testing {

class TempDir {
 public:
  TempDir();
  /// A fresh directory inside `base` (created when missing) instead of the system temp folder.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Writes `content` to `relative` (parents created) and returns the full path.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const;
  /// The file's content, or an empty string when it cannot be read.
  std::string Read(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

/// Whole content of a file; empty when unreadable.
std::string ReadFile(const std::filesystem::path& p);

}  // namespace nv::testing
