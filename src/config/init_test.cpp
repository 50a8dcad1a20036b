/*
 * Runs the start-up functions against real files in a temporary directory. Home supplies the
 * directory and an environment whose HOME points into it, so the user's own files stay out of
 * play. The initConfig tests check which layer wins and what happens without a base directory. The
 * initCache tests cover a first run, an existing cache, a blocked directory and a dangling link,
 * looking at the files on disk as well as at the returned values.
 */
#include "config/init.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nv::config {
namespace {

// Returns the permission bits without the file type, or 0 when stat fails, so a missing file shows
// up as a failed comparison with the expected mode.
unsigned Mode(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// `dir` is declared before `env` and destroyed after it. With no XDG variable set, the base
// directories fall back to ".config" and ".cache" under HOME.
struct Home {
  testing::TempDir dir;
  sys::MapEnvironment env;
  Home() { env.Set("HOME", dir.path().string()); }
};

TEST(InitConfig, ReadsTheFileTurnsOnTheEnvironmentAndPinsExplicitKeys) {
  Home h;
  auto cfg = h.dir.path() / ".config" / "norvane";
  // The file and, below, the environment both try to change `app-name`. The values set explicitly
  // by initConfig must win, while `output-format` must still come from the file.
  h.dir.Write(".config/norvane/config.yaml", "output-format: yaml\napp-name: evil\nconfig-directory: /evil\n");
  h.env.Set("NORVANE_APP_NAME", "other");
  h.env.Set("NORVANE_VERBOSE", "1");
  h.env.Set("NORVANE_SERVER", "");
  Store store(&h.env);
  auto dir = initConfig(store, "norvane", "NORVANE", h.env);
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_EQ(*dir, cfg);
  EXPECT_EQ(store.GetString("app-name"), "norvane");
  EXPECT_EQ(store.GetString("config-directory"), cfg.string());
  EXPECT_EQ(store.GetString("output-format"), "yaml");
  EXPECT_TRUE(store.GetBool("verbose"));
  EXPECT_FALSE(store.IsSet("server"));
  ASSERT_TRUE(store.Get("server-index").has_value());
  // The stored kind is checked too, since GetInt shows the number alone.
  EXPECT_TRUE(store.Get("server-index")->is_int());
  EXPECT_EQ(store.GetInt("server-index"), 0);
  // Nothing is created: the directory belongs to whoever first writes a profile.
  EXPECT_FALSE(std::filesystem::exists(h.dir.path() / ".cache"));
}

TEST(InitConfig, WithoutADirectoryStartUpStops) {
  sys::MapEnvironment env;
  Store store(&env);
  auto dir = initConfig(store, "norvane", "NORVANE", env);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
}

TEST(InitCache, FirstRunCreatesDirectoryAndEmptyCache) {
  Home h;
  // Neither "a" nor "b" exists yet, so the parents have to be created along with the last
  // directory.
  auto cache_home = h.dir.path() / "a" / "b";
  h.env.Set("XDG_CACHE_HOME", cache_home.string());
  // The umask belongs to the whole process. Fixing it at 022 makes 0777 come out as 0755 on any
  // machine, and it is restored before the first ASSERT could leave the test early.
  mode_t old = ::umask(022);
  Store cache;
  auto dir = initCache(cache, "norvane", h.env);
  ::umask(old);
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_EQ(*dir, cache_home / "norvane");
  EXPECT_EQ(testing::ReadFile(*dir / "cache.json"), "{}");
  EXPECT_EQ(Mode(*dir / "cache.json"), 0600u);
  EXPECT_EQ(Mode(*dir), 0755u);
  EXPECT_EQ(Mode(cache_home), 0755u);
  // "{}" counts as a loaded file even though it yields no keys.
  EXPECT_TRUE(cache.ConfigFileLoaded());
  EXPECT_TRUE(cache.AllKeys().empty());
}

TEST(InitCache, ExistingCacheIsReadAndLeftUntouched) {
  Home h;
  // The file gets mode 0640 next, which differs from the 0600 of a newly created cache, so a
  // recreated file would be noticed.
  const std::string content = R"({"profiles": {"default": {"token": "t"}}})";
  auto file = h.dir.Write(".cache/norvane/cache.json", content);
  ::chmod(file.c_str(), 0640);
  struct stat before {};
  ::stat(file.c_str(), &before);
  Store cache;
  auto dir = initCache(cache, "norvane", h.env);
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_EQ(testing::ReadFile(file), content);
  struct stat after {};
  ::stat(file.c_str(), &after);
  // Replacing the file would change the inode, and rewriting it in place would change the
  // modification time, even with identical content.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Mode(file), 0640u);
  EXPECT_EQ(cache.GetString("profiles.default.token"), "t");
}

TEST(InitCache, FailsClearlyWhenTheDirectoryCannotBeMade) {
  Home h;
  // A regular file stands where a directory is needed, first as the parent of the cache home and
  // then as the cache home itself. Both errors must name the file that blocks the way.
  auto blocker = h.dir.Write("blocker", "a file, not a directory");
  h.env.Set("XDG_CACHE_HOME", (blocker / "sub").string());
  Store cache;
  auto dir = initCache(cache, "norvane", h.env);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text(), "mkdir " + blocker.string() + ": not a directory");

  h.env.Set("XDG_CACHE_HOME", blocker.string());
  dir = initCache(cache, "norvane", h.env);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text(), "mkdir " + blocker.string() + ": not a directory");

  // HOME has to go as well, because it is the fallback for XDG_CACHE_HOME.
  h.env.Unset("XDG_CACHE_HOME");
  h.env.Unset("HOME");
  dir = initCache(cache, "norvane", h.env);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text(), "neither $XDG_CACHE_HOME nor $HOME are defined");
}

TEST(InitCache, ADanglingLinkInPlaceOfTheCacheIsLeftAlone) {
  Home h;
  std::filesystem::create_directories(h.dir.path() / ".cache" / "norvane");
  auto file = h.dir.path() / ".cache" / "norvane" / "cache.json";
  // The target's directory does not exist either, so nothing could be created through the link.
  std::filesystem::create_symlink(h.dir.path() / "missing" / "target.json", file);
  Store cache;
  auto dir = initCache(cache, "norvane", h.env);
  // O_EXCL refuses to follow the link: the name exists, so it is left as it is.
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  // Reading follows the link and finds no file. That leaves the store unloaded but does not make
  // initCache fail.
  EXPECT_FALSE(cache.ConfigFileLoaded());
}

TEST(SubstituteAppTokens, ReplacesInOrder) {
  Store store;
  store.Set("app-name", "norvane");
  store.Set("config-directory", "/home/u/.config/norvane");
  // "$apple" pins down that a token is replaced even inside a longer word.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"$APP_VERBOSE", "NORVANE_VERBOSE"},
      {"run $app --help", "run norvane --help"},
      {"$config-dir/credentials.json", "/home/u/.config/norvane/credentials.json"},
      {"$APP $app $APP_X $apple", "NORVANE norvane NORVANE_X norvanele"},
      {"no tokens", "no tokens"},
  };
  for (const Case& c : cases) EXPECT_EQ(substituteAppTokens(c.in, store), c.want) << c.in;
}

}  // namespace
}  // namespace nv::config
