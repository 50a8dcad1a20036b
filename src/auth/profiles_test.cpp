/*
 * Runs the profile functions against real credentials files in a fixture's configuration directory
 * and compares what they return or write with exact values. A case writes its file and variables
 * first and starts the fixture second, because the credentials are loaded at start. From then on
 * the profile is picked by a parsed flag or by setting `profile` directly, and the lookups work on
 * the loaded store. The write path is reached through the real add-profile command, and a second
 * fixture on the same directory stands for the next run of the program.
 */
#include "auth/profiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "auth/auth_test_support.hpp"

namespace nv::auth {
namespace {

using testfx::AuthFixture;

// "my-prof" is there to be asked for as "my.prof", and "odd" holds one member of each non-string
// kind, so a single lookup shows how all of them turn into text. "work" has its own auth_server
// and "default" has none, which separates overriding a value from filling a gap.
constexpr std::string_view kTwoProfiles = R"({
  "profiles": {
    "default": {"type": "user", "organization_id": "org-d"},
    "work": {"type": "token", "organization_id": "org-w", "token_id": "id-w", "token_secret": "s-w",
             "auth_server": "https://auth.work"},
    "my-prof": {"type": "user", "organization_id": "org-m"},
    "odd": {"type": "user", "port": 8080, "on": true, "ratio": 1.5, "list": [1], "map": {"a": 1}, "nil": null}
  }
})";

// `env` is set before the fixture starts and `flags` follow the command name. `want` is compared
// as a whole map, so a surplus member fails a case just as a missing one does.
struct ProfileCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> flags;
  Profile want;
};

// Reads the profile inside a command run, so --profile is parsed as the program parses it.
Profile ProfileSeenByCommand(AuthFixture& fx, const std::vector<std::string>& flags) {
  Profile seen;
  fx.Start();
  // The probe writes into `seen` by reference, which is sound because Run finishes before this
  // function returns.
  fx.root.AddCommand(std::make_unique<cli::Command>("probe", "", [&](cli::Command&, const cli::Args&) -> Status {
    seen = GetProfile(fx.world);
    return {};
  }));
  std::vector<std::string> args = flags;
  // The command name has to come first: {"--profile", "work"} becomes probe --profile work.
  args.insert(args.begin(), "probe");
  // A probe that did not run would leave `seen` empty, which looks exactly like a missing profile,
  // so the run itself is checked too.
  EXPECT_TRUE(fx.Run(args).has_value());
  return seen;
}

TEST(Profiles, GetProfileChoosesAndOverrides) {
  const Profile work = {{"type", "token"}, {"organization_id", "org-w"}, {"token_id", "id-w"},
                             {"token_secret", "s-w"}, {"auth_server", "https://auth.work"}};
  const std::vector<ProfileCase> cases = {
      {"default profile", {}, {}, {{"type", "user"}, {"organization_id", "org-d"}}},
      {"--profile picks", {}, {"--profile", "work"}, work},
      {"upper-case name finds the lower-case profile", {}, {"--profile", "WORK"}, work},
      {"dots read as hyphens", {}, {"--profile", "my.prof"}, {{"type", "user"}, {"organization_id", "org-m"}}},
      {"environment picks the profile", {{"NORVANE_PROFILE", "work"}}, {}, work},
      {"missing profile is empty", {}, {"--profile", "nope"}, {}},
      {"non-string values as text, containers and null empty",
       {},
       {"--profile", "odd"},
       {{"type", "user"}, {"port", "8080"}, {"on", "true"}, {"ratio", "1.5"}, {"list", ""}, {"map", ""}, {"nil", ""}}},
      {"environment profile wins over --profile and the file",
       {{"NORVANE_ACCESS_TOKEN_ID", "env-id"}, {"NORVANE_ACCESS_TOKEN_SECRET", "env-s"}},
       {"--profile", "work"},
       {{"type", "token"}, {"token_id", "env-id"}, {"token_secret", "env-s"}, {"auth_server", "https://auth.norvane.cloud"}}},
      {"environment profile takes organisation and auth server",
       {{"NORVANE_ACCESS_TOKEN_ID", "env-id"},
        {"NORVANE_ACCESS_TOKEN_SECRET", "env-s"},
        {"NORVANE_ORGANIZATION_ID", "env-org"},
        {"NORVANE_AUTH_SERVER", "https://auth.env"}},
       {},
       {{"type", "token"}, {"token_id", "env-id"}, {"token_secret", "env-s"}, {"organization_id", "env-org"},
        {"auth_server", "https://auth.env"}}},
      {"one variable alone leaves the file profile", {{"NORVANE_ACCESS_TOKEN_ID", "env-id"}}, {},
       {{"type", "user"}, {"organization_id", "org-d"}}},
      {"an empty variable counts as unset",
       {{"NORVANE_ACCESS_TOKEN_ID", "env-id"}, {"NORVANE_ACCESS_TOKEN_SECRET", ""}},
       {},
       {{"type", "user"}, {"organization_id", "org-d"}}},
      {"organisation variable overrides the file", {{"NORVANE_ORGANIZATION_ID", "env-org"}}, {},
       {{"type", "user"}, {"organization_id", "env-org"}}},
      {"auth server variable fills a missing auth_server", {{"NORVANE_AUTH_SERVER", "https://auth.env"}}, {},
       {{"type", "user"}, {"organization_id", "org-d"}, {"auth_server", "https://auth.env"}}},
      {"auth server variable never replaces the profile's", {{"NORVANE_AUTH_SERVER", "https://auth.env"}},
       {"--profile", "work"}, work},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row keeps variables and flags of one case from reaching the next.
    AuthFixture fx;
    auto file = fx.WriteCredentials("credentials.json", kTwoProfiles);
    for (const auto& [k, v] : c.env) fx.env.Set(k, v);
    EXPECT_EQ(ProfileSeenByCommand(fx, c.flags), c.want);
    EXPECT_EQ(testing::ReadFile(file), kTwoProfiles);  // overrides never reach the file
  }
}

TEST(Profiles, NoCredentialsFileOrBrokenOneMeansNoProfiles) {
  // The empty string means that no file is written at all. "{not json" cannot be decoded, while
  // "[1, 2]" is valid JSON whose root is a list and so has no place for profiles.
  for (std::string_view content : {std::string_view(), std::string_view("{not json"),
                                   std::string_view("[1, 2]")}) {
    SCOPED_TRACE(content);
    AuthFixture fx;
    if (!content.empty()) fx.WriteCredentials("credentials.json", content);
    EXPECT_TRUE(ProfileSeenByCommand(fx, {}).empty());
    EXPECT_EQ(fx.err.text(), "");
  }
}

TEST(Profiles, YamlFileIsReadThenAddProfileWritesJsonWhichWins) {
  AuthFixture fx;
  auto yaml = fx.WriteCredentials("credentials.yaml", "profiles:\n  old:\n    type: user\n    organization_id: from-yaml\n");
  fx.Start();
  // No command is run here, so the setting is given directly instead of through --profile.
  fx.config.Set("profile", "old");
  EXPECT_EQ(GetProfile(fx.world), (Profile{{"type", "user"}, {"organization_id", "from-yaml"}}));

  // Adding one profile has to carry the YAML profile along: credentials.json hides the YAML file
  // from the next start, so "old" would be lost if only "new" were written.
  ASSERT_TRUE(fx.Run({"auth", "add-profile", "user", "new", "org-n"}).has_value());
  EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
            "{\n"
            "  \"profiles\": {\n"
            "    \"new\": {\n"
            "      \"organization_id\": \"org-n\",\n"
            "      \"type\": \"user\"\n"
            "    },\n"
            "    \"old\": {\n"
            "      \"organization_id\": \"from-yaml\",\n"
            "      \"type\": \"user\"\n"
            "    }\n"
            "  }\n"
            "}");

  // The next start finds credentials.json first, whatever the YAML file says now.
  std::ofstream(yaml) << "profiles:\n  old:\n    type: user\n    organization_id: changed\n";
  AuthFixture next;
  // The directory must be set before Start, which reads the credentials from it.
  next.world.config_dir = fx.world.config_dir;
  next.Start();
  next.config.Set("profile", "old");
  // "from-yaml" proves that the JSON copy was read, since the YAML file now says "changed".
  EXPECT_EQ(GetProfile(next.world).at("organization_id"), "from-yaml");
  next.config.Set("profile", "new");
  EXPECT_EQ(GetProfile(next.world).at("organization_id"), "org-n");
}

TEST(Profiles, ListProfilesDataMasksSecretsAndSkipsNonStrings) {
  AuthFixture fx;
  // Each entry tries one rule: "zeta" has two secrets and a number to drop, "alpha" an empty
  // secret that stays visibly empty, "scalar" is no map and gets no row, and "other" tries to pass
  // off its own "active" and "name" as the computed ones.
  fx.WriteCredentials("credentials.json", R"({"profiles": {
    "zeta": {"type": "token", "token_secret": "s", "client_password": "p", "n": 5},
    "alpha": {"type": "token", "token_secret": ""},
    "scalar": "not a profile",
    "other": {"active": "yes", "name": "fake"}
  }})");
  fx.Start();
  fx.config.Set("profile", "zeta");
  doc::Value want = doc::List{
      doc::Map{{"name", "alpha"}, {"type", "token"}, {"token_secret", ""}, {"active", false}},
      doc::Map{{"name", "other"}, {"active", false}},
      doc::Map{{"name", "zeta"},
               {"type", "token"},
               {"token_secret", "********"},
               {"client_password", "********"},
               {"active", true}},
  };
  EXPECT_EQ(listProfilesData(fx.world), want);
  // Credentials from the environment take the place of every profile: none is active.
  fx.config.Set("access-token-id", "id");
  // Only with both halves set do environment credentials count. The setting still names "zeta",
  // which was active a moment ago.
  fx.config.Set("access-token-secret", "secret");
  const doc::Value listed = listProfilesData(fx.world);
  for (const doc::Value& item : listed.as_list()) EXPECT_EQ(*item.find("active"), doc::Value(false));
}

TEST(Profiles, NamesAndSecretKeys) {
  EXPECT_EQ(ProfileName("My.Work.Prof"), "my-work-prof");
  EXPECT_TRUE(secretProfileKey("token_secret"));
  // Matches by substring and regardless of case: "DB-Password" contains "password" once lowered.
  EXPECT_TRUE(secretProfileKey("DB-Password"));
  EXPECT_FALSE(secretProfileKey("token_id"));
}

}  // namespace
}  // namespace nv::auth
