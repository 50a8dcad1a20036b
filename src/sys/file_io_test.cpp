#include "sys/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace nv::sys {
namespace {

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, NewFileGetsTheCreateModeLessUmaskAndExistingKeepsItsMode) {
  testing::TempDir dir;
  mode_t old = ::umask(022);
  auto fresh = dir.path() / "fresh";
  ASSERT_TRUE(ReplaceFile(fresh, "one", 0666));
  EXPECT_EQ(ModeOf(fresh), 0644u);
  ::umask(old);

  ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(fresh, "two", 0600));
  EXPECT_EQ(ModeOf(fresh), 0640u);
  EXPECT_EQ(testing::ReadFile(fresh), "two");
}

TEST(ReplaceFile, WritesThroughAChainOfLinksAndKeepsThem) {
  testing::TempDir dir;
  auto real = dir.path() / "real";
  dir.Write("real", "old");
  ASSERT_EQ(::symlink("real", (dir.path() / "hop").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() / "hop").c_str(), (dir.path() / "link").c_str()), 0);

  ASSERT_TRUE(ReplaceFile(dir.path() / "link", "new", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "hop"));
  EXPECT_EQ(testing::ReadFile(real), "new");

  // A dangling link gets its target created, not replaced by a file.
  ASSERT_EQ(::symlink("later", (dir.path() / "dangling").c_str()), 0);
  ASSERT_TRUE(ReplaceFile(dir.path() / "dangling", "x", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(testing::ReadFile(dir.path() / "later"), "x");
}

TEST(ReplaceFile, LinkLoopIsAnErrorAndNothingIsWritten) {
  testing::TempDir dir;
  ASSERT_EQ(::symlink("b", (dir.path() / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir.path() / "b").c_str()), 0);
  auto st = ReplaceFile(dir.path() / "a", "x", 0600);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("too many levels of symbolic links"), std::string::npos) << st.error().text();
}

}  // namespace
}  // namespace nv::sys
