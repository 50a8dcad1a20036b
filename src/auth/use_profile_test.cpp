/*
 * Runs `auth use-profile` through AppHarness and checks the exit code, the error stream and the
 * exact text left in the settings file. Each case gets a fresh harness and its own credentials
 * file, so no state passes from one case to the next. The tests cover edits that succeed in
 * several file forms, refusals that must leave the file unchanged, and the note printed when the
 * environment overrides the saved choice.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "auth/profile_commands_test_support.hpp"

namespace nv::auth {
namespace {

using nv::testing::AppHarness;
using nv::testing::ReadFile;
using namespace testfx;

// The settings file is the user's: only the profile's own line changes, in
// whichever form they keep it, and the next run reads the choice back.
TEST(UseProfile, EditsOnlyTheProfileSettingInEachForm) {
  struct Case {
    std::string file;  // empty: there is no settings file yet
    std::string before;
    std::string written;  // the file after `auth use-profile ci`
  };
  // The JSON file is laid out anew with two-space indentation but keeps its key order and the
  // spelling `Profile`; the other forms keep their remaining lines. A `profile` nested under `api`
  // is a different setting, so a top-level one is added beside it. In TOML that line has to come
  // before `[api]`, because after the header it would belong to that table.
  const std::vector<Case> cases = {
      {"", "", "{\n  \"profile\": \"ci\"\n}\n"},
      {"config.json", R"({"verbose": false, "Profile": "dev", "output-format": "yaml"})",
       "{\n  \"verbose\": false,\n  \"Profile\": \"ci\",\n  \"output-format\": \"yaml\"\n}\n"},
      {"config.yaml", "# mine\nverbose: false\nprofile: dev   # work\noutput-format: yaml\n",
       "# mine\nverbose: false\nprofile: ci # work\noutput-format: yaml\n"},
      {"config.yml", "verbose: false", "verbose: false\nprofile: ci\n"},
      {"config.yaml", "api:\n  profile: inner\n", "api:\n  profile: inner\nprofile: ci\n"},
      {"config.toml", "verbose = false\n\n# the API\n[api]\nprofile = \"inner\"\n",
       "verbose = false\nprofile = \"ci\"\n\n# the API\n[api]\nprofile = \"inner\"\n"},
      {"config.toml", "\"profile\" = 'dev' # work\r\nverbose = false\r\n",
       "\"profile\" = \"ci\" # work\r\nverbose = false\r\n"},
      {"config.env", "# shell-style\nverbose=false\nexport PROFILE=dev\n",
       "# shell-style\nverbose=false\nexport PROFILE=ci\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.before);
    AppHarness h;
    // UseProfile refuses a name it cannot find, so the profiles have to exist before the command
    // runs.
    WriteConfig(h, "credentials.json", kTwoProfiles);
    const auto file = h.config_dir() / (c.file.empty() ? "config.json" : c.file);
    if (!c.file.empty()) {
      WriteConfig(h, c.file, c.before);
      // 0640 differs from the 0600 expected of a new file, so the mode check below can tell a kept
      // mode from a default one.
      ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
    // The argument is upper case while the expected file and message hold `ci`, so this also
    // checks that the name is normalised before it is saved.
    auto r = h.Run({"auth", "use-profile", "CI"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The confirmation belongs on standard error, which leaves standard output empty for scripts.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Profile \"ci\" is now the default (" + file.string() + ").\n");
    EXPECT_EQ(ReadFile(file), c.written);
    EXPECT_EQ(FileMode(file), c.file.empty() ? 0600u : 0640u);

    auto status = h.Run({"auth", "status", "-o", "json"});
    const auto shown = doc::ParseJson(status.out);
    ASSERT_TRUE(shown.has_value()) << status.out << status.err;
    EXPECT_EQ(*shown->find("profile"), doc::Value("ci"));
    // The profile name alone would not prove that the file was read; `source` shows which layer
    // supplied it.
    EXPECT_EQ(*shown->find("source"), doc::Value("settings"));
  }
}

TEST(UseProfile, RefusesUnknownProfilesAndFilesItCannotChangeSafely) {
  struct Case {
    std::string name;
    std::string file, content;
    // 66 goes with the NotFound error for an unknown profile, 1 with the failures to edit the
    // settings file.
    int code;
    std::string message;  // "{file}" stands for the settings file's path
  };
  const std::string left = "; it was left as it is";
  const std::vector<Case> cases = {
      {"nope", "config.yaml", "profile: dev\n", 66, "profile \"nope\" not found"},
      {"ci", "config.ini", "profile = dev\n", 1,
       "settings file {file}: this form is not read, so a setting written there would do nothing" + left},
      {"ci", "config.json", R"({"profile": )", 1, "settings file {file}: it is not valid JSON" + left},
      // A block scalar spans lines: rewriting its first line alone would corrupt it.
      {"ci", "config.yaml", "profile: |\n  dev\nverbose: false\n", 1,
       "settings file {file}: its layout around \"profile\" is beyond a safe edit; change it by hand" + left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.content);
    AppHarness h;
    WriteConfig(h, "credentials.json", kTwoProfiles);
    const auto file = WriteConfig(h, c.file, c.content);
    auto r = h.Run({"auth", "use-profile", c.name});
    EXPECT_EQ(r.code, c.code);
    // The report is the error's JSON form (standard error is no terminal here).
    const auto report = doc::ParseJson(r.err.substr(r.err.find('{')));
    ASSERT_TRUE(report.has_value()) << r.err;
    std::string message = c.message;
    // 6 is the length of `{file}`. The unknown-profile message has no placeholder and is compared
    // as it stands.
    if (size_t at = message.find("{file}"); at != std::string::npos) message.replace(at, 6, file.string());
    EXPECT_EQ(*report->find("error")->find("message"), doc::Value(message));
    // Comparing the whole content catches a refusal that comes after the file was already
    // truncated or partly rewritten.
    EXPECT_EQ(ReadFile(file), c.content);
  }
}

TEST(UseProfile, SaysWhenTheEnvironmentStillChoosesForThisShell) {
  AppHarness h;
  WriteConfig(h, "credentials.json", kTwoProfiles);
  // The value has to differ from the profile being saved: with `ci` here as well, UseProfile would
  // print no note.
  h.env.Set("NORVANE_PROFILE", "dev");
  auto r = h.Run({"auth", "use-profile", "ci"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Profile \"ci\" is now the default (" + (h.config_dir() / "config.json").string() +
                       ").\n"
                       "Note: NORVANE_PROFILE is set to \"dev\"; while it is, it chooses the profile instead of the "
                       "settings file.\n");
  // The override leads to a note, not an error, so the choice must still have been saved.
  EXPECT_EQ(ReadFile(h.config_dir() / "config.json"), "{\n  \"profile\": \"ci\"\n}\n");
}

}  // namespace
}  // namespace nv::auth
