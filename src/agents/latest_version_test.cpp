// The published version read from a manifest server on the loopback interface.
#include "agents/latest_version.hpp"

#include <gtest/gtest.h>

#include "standin/server.hpp"

namespace nv::agents {
namespace {

// Must match the path LatestVersion appends to raw_host. The 404 test also expects it inside the
// error text.
constexpr char kPath[] = "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json";

// List order decides, not the highest version: "other" fails on its name, the empty version is
// passed over, and 1.4.2 is returned before 2.0.0 is looked at.
TEST(LatestVersion, TakesTheFirstNorvaneEntryWithAVersion) {
  standin::Server raw;
  raw.On("GET", kPath,
         standin::Answer{200, "text/plain",
                         R"({"name":"norvane","plugins":[{"name":"other","version":"9.9.9"},{"name":"norvane","version":""},
                             {"name":"norvane","version":"1.4.2"},{"name":"norvane","version":"2.0.0"}]})"});
  http::Client client;
  auto got = LatestVersion(Context{}, client, raw.base_url());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "1.4.2");
  ASSERT_EQ(raw.requests().size(), 1u);
}

TEST(LatestVersion, OnlyTheFirstJSONValueOfTheManifestCounts) {
  // The note puts a brace and an escaped quote inside a string, which the scan for the value's end
  // must not count. Counting that brace would drop the depth from 3 to 2 too early, and the value
  // would end at the closing bracket, one brace short.
  const std::string manifest = R"({"plugins":[{"name":"norvane","version":"1.1.0","note":"a } and a \" in text"}]})";
  struct Case {
    std::string name, body;
  } cases[] = {
      {"a comment after it", manifest + "\n<!-- served from cache -->\n"},
      {"a second document", manifest + R"({"plugins":[{"name":"norvane","version":"9.0.0"}]})"},
      {"white space around it", "\n  " + manifest + "  \n"},
      {"broken text after it", manifest + "]]}{\"unterminated"},
  };
  standin::Server raw;
  http::Client client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raw.On("GET", kPath, standin::Answer{200, "text/plain", c.body});
    auto got = LatestVersion(Context{}, client, raw.base_url());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, "1.1.0");
  }
  // A first value that never ends is still no manifest.
  raw.On("GET", kPath, standin::Answer{200, "text/plain", R"({"plugins":[{"name":"norvane","version":"1.1.0"})"});
  // The depth climbs to 3 and falls back only to 2, so the whole text goes to the parser, which
  // refuses it.
  EXPECT_FALSE(LatestVersion(Context{}, client, raw.base_url()));
}

TEST(LatestVersion, FailuresSayWhatWasWrong) {
  standin::Server raw;
  http::Client client;
  raw.On("GET", kPath, standin::Answer{404, "text/plain", "404: Not Found"});
  auto missing = LatestVersion(Context{}, client, raw.base_url());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "GET " + raw.base_url() + kPath + ": 404 Not Found");

  // The manifest parses, but its norvane entry has no version, so the loop runs out and the
  // closing error is returned.
  raw.On("GET", kPath, standin::Answer{200, "application/json", R"({"plugins":[{"name":"norvane"}]})"});
  auto none = LatestVersion(Context{}, client, raw.base_url());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "the marketplace manifest lists no norvane version");

  // Only the first MiB is read: a longer manifest is cut and no longer JSON.
  raw.On("GET", kPath,
         standin::Answer{200, "application/json",
                         R"({"plugins":[{"name":"norvane","version":"1.0.0"}],"pad":")" + std::string(2 << 20, 'x') + "\"}"});
  // The norvane entry lies well before the cut, yet the cut falls inside the "pad" string and
  // leaves the outer object open, so no version is returned.
  EXPECT_FALSE(LatestVersion(Context{}, client, raw.base_url()));
}

}  // namespace
}  // namespace nv::agents
