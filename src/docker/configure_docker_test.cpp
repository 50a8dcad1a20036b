// `auth configure-docker` in-process: what it prints, the helper link it makes
// and the Docker config.json it writes (or, after a failure, leaves alone).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "docker/docker_test_support.hpp"

namespace nv::docker {
namespace {

using testfx::kOrgA;

// Builds the host expected for a region: the test organisation's id, a dot, then the region.
std::string A(std::string_view region) { return std::string(kOrgA) + "." + std::string(region); }

// Runs the command through the fixture and reads the resulting config from disk on each call, so a
// test can compare the file before and after a run.
class ConfigureDocker : public testfx::DockerFixture {
 protected:
  std::string ReadConfig() const { return testing::ReadFile(docker_config()); }
  std::string Target(const std::filesystem::path& link) const {
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
  }
};

TEST_F(ConfigureDocker, ConfiguresEveryRegionOfTheProfileOrganization) {
  // The profile names no registry_servers, so the three default regions apply.
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  testing::RunResult r = Run({"auth", "configure-docker"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The command reports the helper under its resolved directory. Without canonical here, a
  // temporary directory reached through a symlink would make the comparison fail.
  std::filesystem::path helper_path = std::filesystem::canonical(bin.path()) / "docker-credential-norvane";
  // The printed list keeps the region order na, eu, ap, and the examples use the first of them.
  // The file below sorts its keys instead, so there ap comes first.
  EXPECT_EQ(r.out, "Docker credential helper configured successfully!\n\n"
                   "Credential helper created at: " + helper_path.string() + "\n"
                   "Docker config updated at: " + docker_config().string() + "\n\n"
                   "Configured registries:\n"
                   "  - " + A("na.nvrg.norvane.cloud") + "\n"
                   "  - " + A("eu.nvrg.norvane.cloud") + "\n"
                   "  - " + A("ap.nvrg.norvane.cloud") + "\n\n"
                   "You can now use Docker commands with Norvane Container Registry (NVRG):\n"
                   "  docker pull " + A("na.nvrg.norvane.cloud") + "/<image>:<tag>\n"
                   "  docker push " + A("na.nvrg.norvane.cloud") + "/<image>:<tag>\n");
  // A missing file is created holding only our entries, sorted, tab-indented, private.
  EXPECT_EQ(ReadConfig(), "{\n\t\"credHelpers\": {\n"
                          "\t\t\"" + A("ap.nvrg.norvane.cloud") + "\": \"norvane\",\n"
                          "\t\t\"" + A("eu.nvrg.norvane.cloud") + "\": \"norvane\",\n"
                          "\t\t\"" + A("na.nvrg.norvane.cloud") + "\": \"norvane\"\n\t}\n}\n");
  EXPECT_EQ(Mode(docker_config()), 0600u);
  EXPECT_EQ(Mode(home() / ".docker"), 0700u);
  // Both sides are resolved, so this checks that the link ends at the program, however its target
  // is spelled.
  EXPECT_EQ(std::filesystem::canonical(helper()), std::filesystem::canonical(exe));
}

TEST_F(ConfigureDocker, RegistryServersOfTheProfileReplaceTheDefaults) {
  // The two spaces between the names matter: a run of blanks must count as one separator and not
  // yield a host with an empty region.
  Profiles("{\"default\":" + TokenProfile(kOrgA, ",\"registry_servers\":\"r1.example  r2.example\"") + "}");
  testing::RunResult r = Run({"auth", "configure-docker"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The blank line at the end of the expected text closes the list, so an additional default
  // region would make the search fail.
  EXPECT_NE(r.out.find("Configured registries:\n  - " + A("r1.example") + "\n  - " + A("r2.example") + "\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadConfig(), "{\n\t\"credHelpers\": {\n\t\t\"" + A("r1.example") + "\": \"norvane\",\n\t\t\"" +
                              A("r2.example") + "\": \"norvane\"\n\t}\n}\n");
}

TEST_F(ConfigureDocker, GivenRegistriesAreUsedUnchecked) {
  // An organisation id the default path would refuse does not matter here.
  Profiles("{\"default\":" + TokenProfile("0A1B2C3D-0000-4000-8000-000000000001") + "}");
  // Capitals, an underscore and a port all reach the config as typed, with no organisation id in
  // front.
  testing::RunResult r = Run({"auth", "configure-docker", "Odd_Host:5000", "b.example"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  docker push Odd_Host:5000/<image>:<tag>\n"), std::string::npos) << r.out;
  // Keys sort by character code, which puts the capital O before the small b.
  EXPECT_EQ(ReadConfig(), "{\n\t\"credHelpers\": {\n\t\t\"Odd_Host:5000\": \"norvane\",\n\t\t\"b.example\": \"norvane\"\n\t}\n}\n");
}

// Each case fails before the helper step, so neither the .docker directory nor the helper link may
// appear. Standard output must stay empty as well.
TEST_F(ConfigureDocker, RefusalsPrintTheirLinesAndWriteNothing) {
  struct Case {
    std::string name, profiles, err;
    // Defaults to false so that only the last case has to mention it.
    bool unset_home = false;
  };
  // The cases follow the order of the checks. The last has a valid organisation and default
  // regions, so it gets past the registry lookup and stops at HOME.
  const std::vector<Case> cases = {
      {"no profile", "{}",
       "error: no organization ID found in current profile\n"
       "Run 'norvane auth add-profile' first, or specify registries manually\n"},
      {"upper-case id", "{\"default\":" + TokenProfile("0A1B2C3D-0000-4000-8000-000000000001") + "}",
       "error: invalid organization ID format: 0A1B2C3D-0000-4000-8000-000000000001\n"
       "Expected UUID format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n"},
      {"not a uuid", "{\"default\":" + TokenProfile("acme") + "}",
       "error: invalid organization ID format: acme\nExpected UUID format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n"},
      {"blank registry_servers", "{\"default\":" + TokenProfile(kOrgA, ",\"registry_servers\":\" \"") + "}",
       "error: no registry hosts found in registry_servers of the current profile\n"
       "Set registry_servers in the profile, or specify registries manually\n"},
      {"no home", "{\"default\":" + TokenProfile(kOrgA) + "}",
       "error: failed to get home directory: $HOME is not defined\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profiles(c.profiles);
    // Only the command's environment changes. home() still names the directory, so the checks
    // below can look inside it, and HOME is set again at the end of the pass for the next case.
    if (c.unset_home) h.env.Unset("HOME");
    testing::RunResult r = Run({"auth", "configure-docker"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);  // printed once: the frame adds no report of its own
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(home() / ".docker"));
    EXPECT_FALSE(std::filesystem::is_symlink(helper()));
    h.env.Set("HOME", home().string());
  }
}

TEST_F(ConfigureDocker, OtherMembersSurviveSortedAndTabIndented) {
  Profiles("{\"default\":" + TokenProfile(kOrgA, ",\"registry_servers\":\"eu.nvrg.norvane.cloud\"") + "}");
  // The input is unsorted at several levels and already maps one of our hosts to another helper.
  // It also holds a number with a trailing zero, an ampersand and empty collections, each of which
  // a careless rewrite could change.
  const std::string before =
      R"({"proxies":{"default":{"noProxy":"a&b","httpProxy":"http://p:3128"}},"credsStore":"desktop",)"
      R"("auths":{"z.example":{"auth":"eDp5"},"a.example":{}},"credHelpers":{"gcr.io":"gcloud",)"
      R"(")" + A("eu.nvrg.norvane.cloud") + R"(":"old"},"detachKeys":1.50,"plugins":[]})";
  h.home.Write("home/.docker/config.json", before);
  ::chmod(docker_config().c_str(), 0644);

  testing::RunResult r = Run({"auth", "configure-docker"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadConfig(), "{\n"
                          "\t\"auths\": {\n\t\t\"a.example\": {},\n\t\t\"z.example\": {\n\t\t\t\"auth\": \"eDp5\"\n\t\t}\n\t},\n"
                          "\t\"credHelpers\": {\n"
                          "\t\t\"" + A("eu.nvrg.norvane.cloud") + "\": \"norvane\",\n"
                          "\t\t\"gcr.io\": \"gcloud\"\n\t},\n"
                          "\t\"credsStore\": \"desktop\",\n"
                          "\t\"detachKeys\": 1.50,\n"
                          "\t\"plugins\": [],\n"
                          "\t\"proxies\": {\n\t\t\"default\": {\n\t\t\t\"httpProxy\": \"http://p:3128\",\n"
                          "\t\t\t\"noProxy\": \"a\\u0026b\"\n\t\t}\n\t}\n"
                          "}\n");
  EXPECT_EQ(Mode(docker_config()), 0644u) << "an existing file keeps its mode";

  // An empty "auths" is Docker's default and is not written back.
  h.home.Write("home/.docker/config.json", R"({"auths":{},"credsStore":"pass"})");
  ASSERT_EQ(Run({"auth", "configure-docker"}).code, 0);
  // The eu host is still the only one, since the profile has not changed. credsStore survives, and
  // the empty "auths" is gone.
  EXPECT_EQ(ReadConfig(), "{\n\t\"credHelpers\": {\n\t\t\"" + A("eu.nvrg.norvane.cloud") +
                              "\": \"norvane\"\n\t},\n\t\"credsStore\": \"pass\"\n}\n");
}

TEST_F(ConfigureDocker, UnreadableConfigStopsBeforeAnyWrite) {
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  // Only the start of the message is compared, so the JSON parser's own wording for broken input
  // is left open.
  struct Case {
    std::string name, content, err_start;
  };
  const std::vector<Case> cases = {
      {"not json", "{\"auths\": {", "error: failed to read Docker config: "},
      {"helper not a string", R"({"credHelpers":{"gcr.io":1}})",
       "error: failed to read Docker config: json: cannot unmarshal number into credHelpers[\"gcr.io\"] of type string"},
      {"not an object", "[]", "error: failed to read Docker config: json: cannot unmarshal array into a JSON object"},
      {"auths not an object", R"({"auths":"x"})",
       "error: failed to read Docker config: json: cannot unmarshal string into auths of type map[string]any"},
  };
  // Every pass writes its own broken file first, so the cases do not depend on each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.home.Write("home/.docker/config.json", c.content);
    testing::RunResult r = Run({"auth", "configure-docker"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    // Exactly one newline means one line of error: the cause must not spill over several lines or
    // be reported twice.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The user's file must be byte for byte what it was, even though it could not be understood.
    EXPECT_EQ(ReadConfig(), c.content);
  }
  // A file we may not read is not a missing file.
  std::filesystem::remove(docker_config());
  // A directory in the file's place makes the read fail for root as well, whom permission bits
  // would not stop.
  std::filesystem::create_directory(docker_config());
  testing::RunResult r = Run({"auth", "configure-docker"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: failed to read Docker config: read " + docker_config().string() + ": is a directory\n");
}

// Running the command again must change neither the link nor the config.
TEST_F(ConfigureDocker, SecondRunLeavesTheHelperAlone) {
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  ASSERT_EQ(Run({"auth", "configure-docker"}).code, 0);
  struct stat first {};
  // lstat looks at the link itself. stat would follow it to the program, whose inode stays the
  // same even if the link had been made anew.
  ASSERT_EQ(::lstat(helper().c_str(), &first), 0);
  const std::string config = ReadConfig();

  testing::RunResult again = Run({"auth", "configure-docker"});
  ASSERT_EQ(again.code, 0) << again.err;
  struct stat second {};
  ASSERT_EQ(::lstat(helper().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "the link was made again";
  // Setting the same hosts again replaces their entries without adding duplicates, so the bytes
  // match.
  EXPECT_EQ(ReadConfig(), config);

  // A helper file of the user's own stays as it is, too.
  std::filesystem::remove(helper());
  // The link is removed first because writing through it could overwrite the program it points to.
  // What stands there now is a regular file that starts the program by its own means, and the
  // command must accept it.
  bin.Write("docker-credential-norvane", "#!/bin/sh\nexec norvane docker-credential-helper \"$@\"\n");
  ASSERT_EQ(Run({"auth", "configure-docker"}).code, 0);
  EXPECT_EQ(bin.Read("docker-credential-norvane"), "#!/bin/sh\nexec norvane docker-credential-helper \"$@\"\n");
}

TEST_F(ConfigureDocker, StaleLinksAreReplaced) {
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  std::filesystem::path other = bin.Write("other-program", "x");
  // Covers both ways a link can be wrong: the first target does not exist, the second exists but
  // is another program.
  for (const std::filesystem::path& stale : {bin.path() / "gone", other}) {
    SCOPED_TRACE(stale.string());
    // Clears the link left by the previous pass, as create_symlink fails when the name is taken.
    // On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove(helper());
    std::filesystem::create_symlink(stale, helper());
    testing::RunResult r = Run({"auth", "configure-docker"});
    ASSERT_EQ(r.code, 0) << r.err;
    // canonical throws for a dangling link, so this would also catch the missing target being left
    // in place.
    EXPECT_EQ(std::filesystem::canonical(helper()), std::filesystem::canonical(exe));
  }
  // No temporary link is left behind.
  auto entries = std::distance(std::filesystem::directory_iterator(bin.path()), std::filesystem::directory_iterator());
  // A link made under a temporary name and never renamed would raise this count to four.
  EXPECT_EQ(entries, 3);  // norvane, other-program, docker-credential-norvane
}

TEST_F(ConfigureDocker, FallsBackToTheUserBinDirectory) {
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  // Something no link can replace stands beside the program (even root cannot
  // rename a link over a directory), as an unwritable system directory would.
  std::filesystem::create_directory(helper());
  std::filesystem::path user_bin = home() / ".local" / "bin";
  // Leaves out ~/.local/bin, which is what brings up the note about PATH.
  h.env.Set("PATH", "/usr/bin:/bin");

  testing::RunResult r = Run({"auth", "configure-docker"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::filesystem::path fallback = user_bin / "docker-credential-norvane";
  EXPECT_EQ(std::filesystem::canonical(fallback), std::filesystem::canonical(exe));
  // The test never creates this directory, so its mode comes from the command: readable by others,
  // unlike .docker.
  EXPECT_EQ(Mode(user_bin), 0755u);
  // The note comes first because the helper step prints it on the same stream before the success
  // text is written.
  EXPECT_TRUE(r.out.starts_with("\nNOTE: Add " + user_bin.string() + " to your PATH:\n"
                                "  You can do this by adding export PATH=\"" + user_bin.string() +
                                ":$PATH\" to your shell profile\n\n"
                                "Docker credential helper configured successfully!\n\n"
                                "Credential helper created at: " + fallback.string() + "\n"))
      << r.out;

  // On PATH (here through a link to it) there is no note, and the link is made afresh.
  std::filesystem::path alias = bin.path() / "bin-alias";
  std::filesystem::create_directory_symlink(user_bin, alias);
  // The alias differs from the user's bin directory as text, so it is recognised only if PATH
  // entries are compared after resolving links. The empty entry between the two colons must do no
  // harm.
  h.env.Set("PATH", "/usr/bin::" + alias.string());
  std::filesystem::remove(fallback);
  // A dangling link in the fallback directory has to be replaced there just as it is beside the
  // program.
  std::filesystem::create_symlink(bin.path() / "gone", fallback);
  r = Run({"auth", "configure-docker"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Docker credential helper configured successfully!\n")) << r.out;
  EXPECT_EQ(std::filesystem::canonical(fallback), std::filesystem::canonical(exe));
}

TEST_F(ConfigureDocker, ExecutableThatCannotBeFound) {
  Profiles("{\"default\":" + TokenProfile(kOrgA) + "}");
  // Keeps the path for the expected message before the file behind it is deleted.
  std::filesystem::path missing = exe;
  std::filesystem::remove(exe);
  testing::RunResult r = Run({"auth", "configure-docker"});
  EXPECT_EQ(r.code, 1);
  // The message is built in layers: configureDocker's own text, then the helper step's, then the
  // failed system call with its path.
  EXPECT_EQ(r.err, "error: failed to create credential helper: failed to resolve norvane path: lstat " +
                       missing.string() + ": no such file or directory\n");
  // The helper step comes before the config is read or written, so its failure must leave no
  // config.json behind.
  EXPECT_FALSE(std::filesystem::exists(docker_config()));
}

}  // namespace
}  // namespace nv::docker
