/*
 * Runs the `auth status` command in a test harness and compares its exit code, output and error
 * text with tables of expected results. The first test varies where the profile choice comes from;
 * the second varies the cached token and reads the report as text, YAML and JSON. Each table row
 * gets a new harness, whose files and environment must be set up before the command runs, so no
 * row sees another's state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/profile_commands_test_support.hpp"
#include "auth/token_cache.hpp"
#include "standin/server.hpp"

namespace nv::auth {
namespace {

using nv::testing::AppHarness;
using namespace testfx;

// The rows show the order of precedence: a flag beats the environment, which beats the settings
// file, and "default" is left when none of them names a profile.
TEST(AuthStatus, NamesTheActiveProfileAndWhereTheChoiceCameFrom) {
  struct Case {
    std::string name;
    std::string settings;  // config.yaml; empty: none
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> flags;
    // A document value rather than a string, so that a row can expect no profile at all, as the
    // credentials row does.
    doc::Value profile;
    std::string source;
    bool configured;
    doc::Value type, organization;
  };
  // "CI" in the environment is expected back as "ci": the reported name is in lower case. An
  // organization override changes organization_id alone, so the source stays "settings". Complete
  // credentials in the environment displace the profile altogether, even though config.yaml still
  // names dev.
  const std::vector<Case> cases = {
      {"nothing chosen", "", {}, {}, doc::Value("default"), "default", false, doc::Value(), doc::Value()},
      {"settings",
       "profile: dev\n",
       {},
       {},
       doc::Value("dev"),
       "settings",
       true,
       doc::Value("user"),
       doc::Value("org-dev")},
      {"environment over settings",
       "profile: dev\n",
       {{"NORVANE_PROFILE", "CI"}},
       {},
       doc::Value("ci"),
       "environment",
       true,
       doc::Value("token"),
       doc::Value("org-ci")},
      {"flag over environment",
       "",
       {{"NORVANE_PROFILE", "ci"}},
       {"--profile", "dev"},
       doc::Value("dev"),
       "flag",
       true,
       doc::Value("user"),
       doc::Value("org-dev")},
      {"organization overridden",
       "profile: dev\n",
       {{"NORVANE_ORGANIZATION_ID", "org-x"}},
       {},
       doc::Value("dev"),
       "settings",
       true,
       doc::Value("user"),
       doc::Value("org-x")},
      {"credentials from the environment",
       "profile: dev\n",
       {{"NORVANE_ACCESS_TOKEN_ID", "id"}, {"NORVANE_ACCESS_TOKEN_SECRET", "s"}, {"NORVANE_ORGANIZATION_ID", "org-e"}},
       {},
       doc::Value(),
       "environment-credentials",
       true,
       doc::Value("token"),
       doc::Value("org-e")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    // Written for the first row too: that row has stored profiles to choose from, but none called
    // "default", which is why it expects configured to be false.
    WriteConfig(h, "credentials.json", kTwoProfiles);
    if (!c.settings.empty()) WriteConfig(h, "config.yaml", c.settings);
    for (const auto& [k, v] : c.env) h.env.Set(k, v);
    std::vector<std::string> line = {"auth", "status", "-o", "json"};
    line.insert(line.end(), c.flags.begin(), c.flags.end());
    auto r = h.Run(line);
    // An unconfigured profile is still a successful status report, so the first row must exit with
    // 0 as well.
    ASSERT_EQ(r.code, 0) << r.err;
    const auto shown = doc::ParseJson(r.out);
    ASSERT_TRUE(shown.has_value()) << r.out;
    // The results of find are dereferenced unchecked, so these keys have to be present in the
    // report even where their value is empty.
    EXPECT_EQ(*shown->find("profile"), c.profile);
    EXPECT_EQ(*shown->find("source"), doc::Value(c.source));
    EXPECT_EQ(*shown->find("configured"), doc::Value(c.configured));
    EXPECT_EQ(*shown->find("type"), c.type);
    EXPECT_EQ(*shown->find("organization_id"), c.organization);
    // The hint goes to the error stream, which keeps standard output parseable as JSON in the
    // unconfigured case.
    EXPECT_EQ(r.err,
              c.configured ? "" : "Profile \"default\" is not configured. Use `norvane auth add-profile` to add it.\n");
  }
}

// Only the cache is read: whatever state the token is in, the profile's
// servers hear nothing and nobody is asked anything.
TEST(AuthStatus, ReportsTheCachedTokenWithoutLoggingIn) {
  // Declared outside the loop so that one request log covers all the rows; the check after the
  // loop depends on that.
  standin::Server server;
  // Far enough to either side of the present that the rows need no controlled clock.
  const std::string valid = "2099-01-01T00:00:00Z", expired = "2001-01-01T00:00:00Z";
  // The report shows times in the local zone. Passing the expected text through the same parse and
  // format pair lets the test hold in whatever zone the machine uses.
  const std::string valid_shown = FormatExpiry(ParseExpiry(valid)), expired_shown = FormatExpiry(ParseExpiry(expired));
  struct Case {
    std::string name;
    std::string entry;  // the cache's entry of "dev"; empty: none
    std::string token_line;
    // Two separate facts: an expired token is still cached but no longer valid.
    bool cached, valid;
    doc::Value expires;
  };
  // The refreshable and the plain expired rows differ by the "refresh" member alone, and that
  // decides whether the line promises a refresh. The year 1 time parses to no expiry, so that
  // token counts as valid and its "expires" is empty.
  const std::vector<Case> cases = {
      {"valid", R"({"token": "t", "type": "Bearer", "refresh": "r", "expires": ")" + valid + "\"}",
       "cached, valid until " + valid_shown, true, true, doc::Value(valid_shown)},
      {"expired, refreshable", R"({"token": "t", "refresh": "r", "expires": ")" + expired + "\"}",
       "cached, expired at " + expired_shown + "; the next command refreshes it", true, false,
       doc::Value(expired_shown)},
      {"expired", R"({"token": "t", "expires": ")" + expired + "\"}", "cached, expired at " + expired_shown, true,
       false, doc::Value(expired_shown)},
      {"without expiry", R"({"token": "t", "expires": "0001-01-01T00:00:00Z"})", "cached, does not expire", true, true,
       doc::Value()},
      {"none", "", "none cached", false, false, doc::Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    // Text that others wrote reaches the terminal through the sanitiser.
    WriteConfig(h, "credentials.json",
                R"({"profiles": {"dev": {"type": "user", "organization_id": "org-\u001b[2Jd", "auth_server": ")" +
                    server.base_url() + R"(", "api_server": ")" + server.base_url() + "\"}}}");
    WriteConfig(h, "config.yaml", "profile: dev\n");
    // The entry sits under profiles.dev, the prefix GetCacheKeyPrefix builds for this profile. The
    // last row writes no cache at all.
    if (!c.entry.empty()) WriteCache(h, R"({"profiles": {"dev": )" + c.entry + "}}");

    auto r = h.Run({"auth", "status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Profile:       dev (chosen by the settings file " + (h.config_dir() / "config.yaml").string() +
                         ")\n"
                         "Type:          user\n"
                         "Organization:  org- [2Jd\n"
                         "Token:         " +
                         c.token_line + "\n");
    EXPECT_EQ(r.err, "");

    r = h.Run({"auth", "status", "-o", "yaml", "-q", "token"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The JSON form is parsed to check the values with their types; the YAML output from the run
    // before is only searched for its "cached" line.
    const auto token = doc::ParseJson(h.Run({"auth", "status", "-o", "json", "-q", "token"}).out);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(*token->find("cached"), doc::Value(c.cached));
    EXPECT_EQ(*token->find("valid"), doc::Value(c.valid));
    EXPECT_EQ(*token->find("expires"), c.expires);
    EXPECT_NE(r.out.find("cached: " + std::string(c.cached ? "true" : "false")), std::string::npos) << r.out;
  }
  // Five rows with three runs each, and even the expired token with a refresh token must not have
  // caused a request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace nv::auth
