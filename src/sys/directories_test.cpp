/*
 * Checks which variable decides a per-user directory, how failures are worded, and how joined
 * paths are cleaned. The variables come from a map built for each case, so the machine's own
 * settings play no part. The cache directory gets the full table; the config directory repeats the
 * main branches to show that it uses its own variable and subdirectory.
 */
#include "sys/directories.hpp"

#include <gtest/gtest.h>

namespace nv::sys {
namespace {

TEST(Directories, XdgThenHome) {
  struct Case {
    const char* name;
    // nullptr leaves the variable unset while "" sets it to nothing; both must lead to the
    // fallback.
    const char* xdg;
    const char* home;
    std::string want;  // a path, or the error text
    bool ok;
  } cases[] = {
      {"xdg wins", "/xdg", "/home/u", "/xdg", true},
      {"home fallback", nullptr, "/home/u", "/home/u/.cache", true},
      {"empty xdg is unset", "", "/home/u", "/home/u/.cache", true},
      {"relative xdg", "rel/dir", "/home/u", "path in $XDG_CACHE_HOME is relative", false},
      {"neither", nullptr, nullptr, "neither $XDG_CACHE_HOME nor $HOME are defined", false},
      {"empty home is unset", nullptr, "", "neither $XDG_CACHE_HOME nor $HOME are defined", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapEnvironment env;
    if (c.xdg) env.Set("XDG_CACHE_HOME", c.xdg);
    if (c.home) env.Set("HOME", c.home);
    auto got = UserCacheDir(env);
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? got->string() : got.error().text(), c.want);
  }
  MapEnvironment env{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}};
  EXPECT_EQ(UserConfigDir(env).error().text(), "path in $XDG_CONFIG_HOME is relative");
  // One map is stripped step by step: relative XDG value, then HOME alone, then neither.
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(UserConfigDir(env)->string(), "/home/u/.config");
  env.Unset("HOME");
  EXPECT_EQ(UserConfigDir(env).error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
}

TEST(Directories, JoinCleansLikeGo) {
  EXPECT_EQ(JoinPath("/home/u/.config", "norvane"), "/home/u/.config/norvane");
  EXPECT_EQ(JoinPath("/xdg/", "norvane"), "/xdg/norvane");
  // The form that HOME set to "/" produces.
  EXPECT_EQ(JoinPath("//.config", "norvane"), "/.config/norvane");
  EXPECT_EQ(JoinPath("/a/./b/../c", "norvane"), "/a/c/norvane");
  EXPECT_EQ(JoinPath("/..", "x"), "/x");
}

}  // namespace
}  // namespace nv::sys
