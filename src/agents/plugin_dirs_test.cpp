// The newest version directory of a plugin cache, on a real directory tree.
#include "agents/plugin_dirs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

// Gives `path` the modification time `seconds` after the epoch.
void SetTime(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(NewestSubdir, TheLatestWinsAndOfEqualTimesTheFirstByName) {
  nv::testing::TempDir cache;
  // Created out of order, many of them, so that no listing order happens to be the names'.
  const std::vector<std::string> names = {"1.4.0", "0.9.1", "2.0.0-rc1", "1.10.0", "abc", "1.2.0", "0.0.1",
                                          "zz",    "1.0.0", "10.0.0",    "0.1.0",  "b",   "1.3.7"};
  for (const std::string& name : names) {
    std::filesystem::create_directories(cache.path() / name);
    SetTime(cache.path() / name, 1'700'000'000);
  }
  cache.Write("0.0.0", "a file, not a version directory");
  SetTime(cache.path() / "0.0.0", 1'800'000'000);
  EXPECT_EQ(newestSubdir(cache.path().string()), (cache.path() / "0.0.1").string());

  SetTime(cache.path() / "1.3.7", 1'700'000'001);
  EXPECT_EQ(newestSubdir(cache.path().string()), (cache.path() / "1.3.7").string());

  EXPECT_EQ(newestSubdir((cache.path() / "missing").string()), "");
}

}  // namespace
}  // namespace nv::agents
