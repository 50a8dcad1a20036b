// Docker's side of the helper in-process: `docker-credential-helper get|store|erase`
// with profiles, the token cache and a token endpoint on 127.0.0.1.
#include <gtest/gtest.h>

#include "docker/docker_test_support.hpp"

namespace nv::docker {
namespace {

using std::chrono::minutes;
using testfx::kOrgA;
using testfx::kOrgB;

// No profile these tests write names this organization, so its hosts carry a well-formed id that
// matches nothing.
constexpr std::string_view kOrgC = "0a1b2c3d-0000-4000-8000-00000000000c";

std::string Host(std::string_view org, std::string_view rest = ".eu.nvrg.norvane.cloud") {
  return std::string(org) + std::string(rest);
}
// The secret is pasted in without JSON escaping, so expected tokens must hold no quotes or
// backslashes.
std::string Credential(std::string_view secret) {
  return R"({"Username":"oauth","Secret":")" + std::string(secret) + "\"}\n";
}

// Gives each of two organizations its own profile, so the token in an answer shows which profile
// was chosen. Standard input is marked as not a terminal, as when Docker pipes the host in.
class CredentialGet : public testfx::DockerFixture {
 protected:
  CredentialGet() {
    Profiles("{\"default\":" + TokenProfile(kOrgA) + ",\"team\":" + TokenProfile(kOrgB) + "}");
    h.stdin_terminal = false;
  }
  testing::RunResult Get(std::string input) {
    h.stdin_text = std::move(input);
    return Run({"docker-credential-helper", "get"});
  }
};

TEST_F(CredentialGet, TheRegistryOrganizationPicksTheProfile) {
  Cache({{"default", "default-cached", minutes(15)}, {"team", "team-cached", minutes(15)}});
  struct Case {
    std::string input, secret, notice;
  };
  // The organization is the text before the first dot, so region and port do not affect the
  // choice, though the notice repeats the host whole. A carriage return is dropped, later lines
  // are ignored, and the line feed may be missing at end of input. The last host is kOrgB in upper
  // case: ids are lower-case only, so it gets the default profile.
  const std::vector<Case> cases = {
      {Host(kOrgB) + "\n", "team-cached", "Using profile 'team' for " + Host(kOrgB) + "\n"},
      {Host(kOrgB, ".na.nvrg.norvane.cloud:443") + "\r\nignored\n", "team-cached",
       "Using profile 'team' for " + Host(kOrgB, ".na.nvrg.norvane.cloud:443") + "\n"},
      {Host(kOrgB), "team-cached", "Using profile 'team' for " + Host(kOrgB) + "\n"},
      {"registry.example.com:5000\n", "default-cached", "Using default profile for registry.example.com:5000\n"},
      {Host(kOrgC) + "\n", "default-cached", "Using default profile for " + Host(kOrgC) + "\n"},
      {Host("0A1B2C3D-0000-4000-8000-000000000002") + "\n", "default-cached",
       "Using default profile for " + Host("0A1B2C3D-0000-4000-8000-000000000002") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    testing::RunResult r = Get(c.input);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Credential(c.secret));
    EXPECT_EQ(r.err, c.notice);
  }
  EXPECT_EQ(TokenRequests(), 0u);
}

TEST_F(CredentialGet, TokensCloseToTheirEndAreRenewedFirst) {
  struct Case {
    minutes left;
    std::string secret;
    size_t requests;
  };
  // The two values lie on either side of the renewal margin: five minutes left costs one request,
  // fifteen none.
  for (const Case& c : {Case{minutes(5), "fresh-token", 1}, Case{minutes(15), "team-cached", 0}}) {
    SCOPED_TRACE(c.left.count());
    Cache({{"team", "team-cached", c.left}});
    size_t before = TokenRequests();
    testing::RunResult r = Get(Host(kOrgB) + "\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Credential(c.secret));
    EXPECT_EQ(TokenRequests() - before, c.requests);
  }
  // The renewed token went into the chosen profile's cache entry, and serves the next call.
  Cache({{"team", "team-cached", minutes(5)}});
  ASSERT_EQ(Get(Host(kOrgB) + "\n").out, Credential("fresh-token"));
  EXPECT_NE(h.home.Read("cache/norvane/cache.json").find("fresh-token"), std::string::npos);
  size_t before = TokenRequests();
  EXPECT_EQ(Get(Host(kOrgB) + "\n").out, Credential("fresh-token"));
  // The endpoint grants 3600 seconds, so the renewed token is far from its end and comes from the
  // cache.
  EXPECT_EQ(TokenRequests(), before);
}

TEST_F(CredentialGet, EveryFailureAnswersWhatDockerTakesForNoCredentials) {
  struct Case {
    std::string name, profiles, input, err;
  };
  const std::string unknown = Host(kOrgC) + "\n";
  // The long line is 65536 letters plus a line feed, one byte more than kMaxCredentialLineBytes
  // allows.
  const std::vector<Case> cases = {
      {"no input", "", "", ""},
      {"line too long", "", std::string(64 * 1024, 'a') + "\n", ""},
      {"unknown organization, no active profile", "{\"team\":" + TokenProfile(kOrgB) + "}", unknown,
       "Using default profile for " + Host(kOrgC) + "\n"},
      {"no handler for the type", R"({"default":{"type":"bogus","organization_id":"x"}})", unknown,
       "Using default profile for " + Host(kOrgC) + "\n"},
      {"token request refused",
       "{\"default\":" + TokenProfile(kOrgA, ",\"auth_server\":\"" + server.base_url() + "/nowhere\"") + "}", unknown,
       "Using default profile for " + Host(kOrgC) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text keeps the profiles last written. The first two cases rely on the
    // constructor's, so a case without profiles added further down would inherit those of an
    // earlier case.
    if (!c.profiles.empty()) Profiles(c.profiles);
    testing::RunResult r = Get(c.input);
    EXPECT_EQ(r.code, 1);
    // Docker's helper client compares standard output, trimmed, with this exact text.
    EXPECT_EQ(r.out, "credentials not found in native keychain\n");
    // Standard error never explains the failure: with a usable host only the profile notice
    // appears, and without one not even that.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CredentialGet, ListPrintsTheRegistriesDockerSendsHere) {
  struct Case {
    std::string name, config, out;
  };
  // Keys come out sorted, a.nvrg.io before b.nvrg.io, although the file has them the other way
  // round.
  const std::vector<Case> cases = {
      {"no Docker configuration", "", "{}\n"},
      {"other helpers only", R"({"credHelpers":{"gcr.io":"gcloud"}})", "{}\n"},
      {"ours among others",
       R"({"auths":{"x.io":{}},"credHelpers":{"b.nvrg.io":"norvane","gcr.io":"gcloud","a.nvrg.io":"norvane"}})",
       R"({"a.nvrg.io":"oauth","b.nvrg.io":"oauth"})"
       "\n"},
      {"unreadable configuration", "not json", "{}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file left by the case before, so an empty config really means no file; removing a
    // missing file is not an error.
    std::filesystem::remove(docker_config());
    if (!c.config.empty()) h.home.Write("home/.docker/config.json", c.config);
    testing::RunResult r = Run({"docker-credential-helper", "list"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CredentialGet, StoreAndEraseDoNothingAndTheGroupIsHidden) {
  h.stdin_text = R"({"ServerURL":"x","Username":"u","Secret":"s"})";
  for (const char* verb : {"store", "erase"}) {
    testing::RunResult r = Run({"docker-credential-helper", verb});
    EXPECT_EQ(r.code, 0) << verb;
    EXPECT_EQ(r.out, "") << verb;
    EXPECT_EQ(r.err, "") << verb;
  }
  EXPECT_FALSE(std::filesystem::exists(docker_config()));
  testing::RunResult help = Run({"--help"});
  EXPECT_EQ(help.out.find("docker-credential-helper"), std::string::npos);
  // The setup command stays visible under auth; only the group that Docker calls is hidden.
  EXPECT_NE(Run({"auth", "--help"}).out.find("configure-docker"), std::string::npos);
}

}  // namespace
}  // namespace nv::docker
