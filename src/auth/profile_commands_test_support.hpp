// For the tests of the profile commands run through the whole program: its
// files in the harness's temporary home, written and read back as they are on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "doc/json.hpp"
#include "support/app_harness.hpp"

namespace nv::auth::testfx {

/// Two file profiles, "dev" (user) and "ci" (token), beside a member that is no profile.
inline constexpr std::string_view kTwoProfiles = R"({
  "keep": {"note": "not a profile"},
  "profiles": {
    "dev": {"type": "user", "organization_id": "org-dev"},
    "ci": {"type": "token", "organization_id": "org-ci", "token_id": "tid", "token_secret": "hush"}
  }
})";

inline std::filesystem::path WriteConfig(const nv::testing::AppHarness& h, const std::string& name,
                                         std::string_view content) {
  return h.home.Write("config/norvane/" + name, content);
}

inline std::filesystem::path WriteCache(const nv::testing::AppHarness& h, std::string_view content) {
  return h.home.Write("cache/norvane/cache.json", content);
}

/// The file parsed as JSON; a null value (and a test failure) when it is not JSON.
inline doc::Value ReadJson(const std::filesystem::path& file) {
  auto v = doc::ParseJson(nv::testing::ReadFile(file));
  EXPECT_TRUE(v.has_value()) << file;
  return v ? std::move(*v) : doc::Value();
}

inline unsigned FileMode(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace nv::auth::testfx
