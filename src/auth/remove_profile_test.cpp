/*
 * Runs the auth commands against real credentials, settings and token cache files and checks exit
 * codes, both output streams and what is left on disk. The tests that set up files write them
 * first, run the command, then read the files again, so they judge what was persisted rather than
 * what was reported. Two tests go through the harness. The concurrent one launches separate
 * processes from a shell script, because only those contend for the lock files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/profile_commands_test_support.hpp"
#include "support/build_paths.hpp"
#include "support/shell.hpp"

namespace nv::auth {
namespace {

using nv::testing::AppHarness;
using nv::testing::ReadFile;
using namespace testfx;

// The entry under "env" belongs to no profile, so it shows whether a removal touches more than the
// named profile.
constexpr std::string_view kCache = R"({
  "profiles": {
    "dev": {"token": "dev-token", "type": "Bearer", "refresh": "dev-refresh", "expires": "2099-01-01T00:00:00Z"},
    "ci": {"token": "ci-token", "type": "Bearer", "expires": "2099-01-01T00:00:00Z"}
  },
  "env": {"0123": {"token": "env-token", "type": "Bearer", "expires": "2099-01-01T00:00:00Z"}}
})";

// The members of "profiles" in a JSON file, sorted; none when it has no such object.
std::vector<std::string> ProfileNames(const std::filesystem::path& file) {
  std::vector<std::string> names;
  const doc::Value document = ReadJson(file);
  // The pointer refers into document, which therefore has to stay a named local while the keys are
  // copied out.
  const doc::Value* profiles = document.is_map() ? document.find("profiles") : nullptr;
  if (profiles == nullptr || !profiles->is_map()) return names;
  for (const auto& m : profiles->as_map()) names.emplace_back(m.key.view());
  // Sorting lets the tests compare whole lists, whatever order the runs wrote the members in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RemoveProfile, TheProfileAndOnlyItsTokensGoAndTheSettingsStopChoosingIt) {
  AppHarness h;
  const auto credentials = WriteConfig(h, "credentials.json", kTwoProfiles);
  const auto settings = WriteConfig(h, "config.yaml", "# mine\nverbose: false\nprofile: dev  # work\n");
  const auto cache = WriteCache(h, kCache);

  // Tests the alias and the name's normalisation together: "DEV" has to find the stored "dev", and
  // the message shows the stored form.
  auto r = h.Run({"auth", "rm", "DEV"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Profile \"dev\" was the default profile; " + settings.string() +
                       " no longer chooses one, so \"default\" is used.\n");

  const doc::Value creds = ReadJson(credentials);
  EXPECT_EQ(creds.find("profiles")->find("dev"), nullptr);
  // An assertion rather than an expectation, since the next line dereferences the result.
  ASSERT_NE(creds.find("profiles")->find("ci"), nullptr);
  EXPECT_EQ(*creds.find("profiles")->find("ci")->find("token_secret"), doc::Value("hush"));
  // "keep" sits beside "profiles", so rewriting the file must carry over members that are no
  // profiles.
  EXPECT_EQ(*creds.find("keep")->find("note"), doc::Value("not a profile"));
  EXPECT_EQ(FileMode(credentials), 0600u);

  const doc::Value tokens = ReadJson(cache);
  EXPECT_EQ(tokens.find("profiles")->find("dev"), nullptr);
  EXPECT_EQ(*tokens.find("profiles")->find("ci")->find("token"), doc::Value("ci-token"));
  EXPECT_EQ(*tokens.find("env")->find("0123")->find("token"), doc::Value("env-token"));

  // The whole setting line goes, its trailing comment included, while the other lines stay byte
  // for byte.
  EXPECT_EQ(ReadFile(settings), "# mine\nverbose: false\n");
  // A later run confirms the effect: had the settings still chosen a profile, source would be
  // "settings".
  auto status = h.Run({"auth", "status", "-o", "json"});
  ASSERT_EQ(status.code, 0) << status.err;
  const auto shown = doc::ParseJson(status.out);
  ASSERT_TRUE(shown.has_value()) << status.out;
  EXPECT_EQ(*shown->find("profile"), doc::Value("default"));
  EXPECT_EQ(*shown->find("source"), doc::Value("default"));

  // A profile the settings do not choose leaves them alone and says nothing.
  r = h.Run({"auth", "remove-profile", "ci"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // ProfileNames gives an empty list for an empty object and for a missing one, so either form
  // passes.
  EXPECT_EQ(ProfileNames(credentials), std::vector<std::string>{});
  EXPECT_EQ(ProfileNames(cache), std::vector<std::string>{});
  EXPECT_NE(ReadFile(cache).find("env-token"), std::string::npos);
}

TEST(RemoveProfile, AnUnknownNameIsNotFoundAndChangesNothing) {
  AppHarness h;
  auto r = h.Run({"auth", "remove-profile", "nope", "-o", "json"});
  EXPECT_EQ(r.code, 66);
  EXPECT_NE(r.err.find("\"message\": \"profile \\\"nope\\\" not found\""), std::string::npos) << r.err;
  // A failed removal must not create the credentials file or leave its lock behind.
  EXPECT_FALSE(std::filesystem::exists(h.config_dir() / "credentials.json"));
  EXPECT_FALSE(std::filesystem::exists(h.config_dir() / "credentials.json.lock"));

  const auto credentials = WriteConfig(h, "credentials.json", kTwoProfiles);
  // The settings name the unknown profile on purpose: the command has to stop at "not found"
  // before it reaches the step that clears the setting.
  const auto settings = WriteConfig(h, "config.json", R"({"profile": "nope"})");
  const auto cache = WriteCache(h, kCache);
  r = h.Run({"auth", "remove-profile", "nope"});
  EXPECT_EQ(r.code, 66);
  EXPECT_NE(r.err.find("auth list-profiles"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(credentials), kTwoProfiles);
  EXPECT_EQ(ReadFile(settings), R"({"profile": "nope"})");
  EXPECT_EQ(ReadFile(cache), kCache);

  // The argument count is checked before the command body runs, hence the usage code 64 instead of
  // 66.
  r = h.Run({"auth", "remove-profile"});
  EXPECT_EQ(r.code, 64);
}

// Separate runs of the built program at once, as a provisioning script might
// start them: every run re-reads the credentials file and the token cache
// under their locks, so no added profile is lost and no removed one or its
// tokens come back from another run's stale copy.
TEST(RemoveProfile, ConcurrentAddsAndRemovesLoseNothing) {
  AppHarness h;
  constexpr int kRuns = 6;
  // Both strings stay open after "keep" so the loop can append members; the "}}" added when
  // writing closes "profiles" and the document.
  std::string profiles = R"({"profiles": {"keep": {"type": "user", "organization_id": "k"})";
  std::string tokens = R"({"profiles": {"keep": {"token": "k"})";
  for (int i = 0; i < kRuns; ++i) {
    profiles += ", \"old" + std::to_string(i) + R"(": {"type": "user", "organization_id": "o"})";
    tokens += ", \"old" + std::to_string(i) + R"(": {"token": "t"})";
  }
  const auto credentials = WriteConfig(h, "credentials.json", profiles + "}}");
  const auto cache = WriteCache(h, tokens + "}}");

  using nv::testing::ShellQuoteForTest;
  // An emptied environment keeps the caller's own variables, such as NORVANE_PROFILE, from
  // steering the runs, and the shared directories make all processes meet on the same files.
  const std::string program = "env -i PATH=/usr/bin:/bin HOME=" + ShellQuoteForTest((h.home.path() / "home").string()) +
                              " XDG_CONFIG_HOME=" + ShellQuoteForTest((h.home.path() / "config").string()) +
                              " XDG_CACHE_HOME=" + ShellQuoteForTest((h.home.path() / "cache").string()) + " " +
                              ShellQuoteForTest(nv::testing::kBinary);
  std::string script = "pids=''\n";
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    script += program + " auth add-profile user new" + n + " org-" + n + " & pids=\"$pids $!\"\n";
    script += program + " auth remove-profile old" + n + " & pids=\"$pids $!\"\n";
  }
  // Waiting for each process id yields that run's exit status, which a bare wait would not. Six
  // adds and six removes make twelve runs, and "0" means that none failed.
  script += "failed=0\nfor p in $pids; do wait $p || failed=$((failed + 1)); done\necho $failed\n";
  const auto outcome = nv::testing::RunShellLine(script, h.home.path());
  ASSERT_EQ(outcome.out, "0\n") << outcome.err;

  std::vector<std::string> want = {"keep"};
  // This list is in sorted order only while the numbers have one digit; with more than ten runs
  // "new10" would sort before "new2" and want would need sorting too.
  for (int i = 0; i < kRuns; ++i) want.push_back("new" + std::to_string(i));
  EXPECT_EQ(ProfileNames(credentials), want) << ReadFile(credentials);
  // Adding a profile caches no token, so "keep" is the only entry left.
  EXPECT_EQ(ProfileNames(cache), std::vector<std::string>{"keep"}) << ReadFile(cache);
  EXPECT_FALSE(std::filesystem::exists(credentials.string() + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(cache.string() + ".lock"));
}

}  // namespace
}  // namespace nv::auth
