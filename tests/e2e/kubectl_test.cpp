// kubectl as the real peer: the built executable writes a kubeconfig against
// the stand-in API, and kubectl, running it as its exec credential plugin,
// reaches a stand-in cluster API over HTTPS with the token it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "standin/demo/store.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using nv::standin::Answer;
using nv::standin::Recorded;

const std::string kBinary = nv::testing::kBinary;
// Served as the node's body and later compared byte for byte with kubectl's output, which works
// because `get --raw` prints the response unparsed.
constexpr std::string_view kNode = R"({"kind":"Node","apiVersion":"v1","metadata":{"name":"node-1"}})";

// Wraps `s` in single quotes for the shell. An embedded quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'; an empty string becomes '', still one argument.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `code` stays -1 when the command could not be started or did not exit normally, so it cannot be
// mistaken for an exit status.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// A shell command line started now, finished by Wait; several may run at once.
class Started {
 public:
  // `err_file` must differ between runs that overlap: each run truncates its file at the start,
  // and Wait takes the whole file as that run's errors.
  Started(const std::string& line, const fs::path& err_file) : err_file_(err_file) {
    // The leading `exec` redirects the shell itself, so whatever `line` starts inherits the empty
    // input and the error file. popen's pipe carries standard output alone.
    pipe_ = popen(("exec </dev/null 2>" + Quoted(err_file.string()) + "; " + line).c_str(), "r");
  }
  // Blocks until the command ends. The result is handed out once: a second call finds no pipe and
  // returns the default Outcome with code -1.
  Outcome Wait() {
    Outcome o;
    if (pipe_ == nullptr) return o;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe_)) > 0) o.out.append(buf.data(), n);
    // Reading to end of file comes first, since closing the pipe early could kill a command that
    // is still writing. The error file is read after pclose, when the shell has ended.
    int status = pclose(pipe_);
    pipe_ = nullptr;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = nv::testing::ReadFile(err_file_);
    return o;
  }
  // Reaps a run that nobody waited for, as when an ASSERT leaves the test early. In the tests
  // below the runs are declared after the Workstation, so they end before its folder and server go
  // away.
  ~Started() {
    if (pipe_ != nullptr) Wait();
  }

 private:
  FILE* pipe_ = nullptr;
  fs::path err_file_;
};

// One user's machine: a temporary home, the stand-in API with its token
// endpoint (a new token on every grant), and environment credentials.
class Workstation {
 public:
  Workstation() {
    // Tokens are numbered from 1, so a test can tell from the text which grant a token came from:
    // the first is e2e-token-1. The handler captures `this`, so the object must stay where it was
    // built.
    api.OnPrefix("POST", "/realms/", [this](const Recorded&) {
      std::string token = "e2e-token-" + std::to_string(++grants);
      return Answer{200, "application/json",
                    R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":3600})"};
    });
  }

  // Returns shell assignments ending in a space, to be put directly before a command; they apply
  // to that one command and what it starts. Home, config and cache all lie in the temporary
  // folder, so runs share state with each other but not with the real user.
  std::string Env(bool credentials = true) const {
    std::string home = dir.path().string();
    std::string env = "HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(home + "/config") +
                      " XDG_CACHE_HOME=" + Quoted(home + "/cache") + " NORVANE_SERVER=" + api.base_url() + "/v1 ";
    if (credentials) {
      env += "NORVANE_AUTH_SERVER=" + api.base_url() +
             " NORVANE_ACCESS_TOKEN_ID=e2e NORVANE_ACCESS_TOKEN_SECRET=e2e-secret NORVANE_ORGANIZATION_ID=org-e2e ";
    }
    return env;
  }
  // Runs one command to its end. The counter gives each call its own error file; it is a plain
  // int, so calls belong on the test's thread.
  Outcome Run(const std::string& command, bool credentials = true) {
    return Started(Env(credentials) + command, dir.path() / ("stderr-" + std::to_string(++runs))).Wait();
  }
  fs::path CacheFile() const { return dir.path() / "cache" / "norvane" / "cache.json"; }

  nv::testing::TempDir dir;
  nv::standin::Server api;
  // Atomic because the server's handler increments it while the test reads it.
  std::atomic<int> grants{0};
  int runs = 0;
};

// The one cache entry of the environment credentials.
nv::doc::Value* CacheEntry(nv::doc::Value& cache) {
  // Gives a pointer into `cache`, valid only while that document lives and is not restructured.
  // Anything but exactly one entry under "env" gives null, so callers need not know the entry's
  // key.
  nv::doc::Value* env = cache.find("env");
  if (env == nullptr || !env->is_map() || env->size() != 1) return nullptr;
  return &env->as_map().begin()->value;
}

TEST(Kubectl, ReachesTheClusterWithTheTokenOfTheExecPlugin) {
  Workstation ws;
  nv::standin::Server cluster(nv::standin::ServerOptions{.tls = true});
  cluster.On("GET", "/version", Answer{404, "application/json", R"({"kind":"Status","code":404})"});
  // Only the first token granted is accepted. Had the plugin fetched a second one, kubectl would
  // get 401 and the test would fail here as well as at the grant count.
  cluster.On("GET", "/api/v1/nodes/node-1", [](const Recorded& r) {
    if (r.header("authorization") != "Bearer e2e-token-1")
      return Answer{401, "application/json", R"({"kind":"Status","code":401,"reason":"Unauthorized"})"};
    return Answer{200, "application/json", std::string(kNode)};
  });
  ws.api.On("GET", "/v1/clusters/c-e2e",
            Answer{200, "application/json",
                   R"({"id":"c-e2e","status":"running","endpoint":")" + cluster.base_url() + R"("})"});
  fs::path ca = ws.dir.Write("ca.pem", cluster.ca_pem());
  fs::path kubeconfig = ws.dir.path() / "kube" / "config";

  Outcome written = ws.Run(kBinary + " clusters kubeconfig c-e2e --kubeconfig " + Quoted(kubeconfig.string()));
  ASSERT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(written.out, "Cluster's kubeconfig file created at " + kubeconfig.string() +
                             ". You can now use kubectl to access your cluster.\n");
  auto config = nv::doc::ParseYaml(nv::testing::ReadFile(kubeconfig));
  ASSERT_TRUE(config.has_value());
  // The build directory is not on PATH, so kubectl is given the full path.
  EXPECT_EQ((*config)["users"].as_list()[0]["user"]["exec"]["command"],
            nv::doc::Value(fs::canonical(kBinary).string()));

  // kubectl gets the same environment as the first run and passes it on to the plugin, which
  // therefore finds the same cache and credentials. The CA is given here because the API's answer
  // carries none.
  Outcome got = ws.Run("kubectl --kubeconfig " + Quoted(kubeconfig.string()) + " --certificate-authority " +
                       Quoted(ca.string()) + " get --raw /api/v1/nodes/node-1");
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, kNode);
  bool saw_token = false;
  for (const Recorded& r : cluster.requests())
    saw_token = saw_token || (r.path == "/api/v1/nodes/node-1" && r.header("authorization") == "Bearer e2e-token-1");
  EXPECT_TRUE(saw_token);
  EXPECT_EQ(ws.grants.load(), 1) << "kubectl's plugin run must reuse the token cached by the kubeconfig run";
}

TEST(Kubectl, ParallelTokenRunsWithAnExpiredTokenAllAnswer) {
  Workstation ws;
  // Fills the cache with grant 1, whose entry is then given a past expiry.
  ASSERT_EQ(ws.Run(kBinary + " auth get-token").code, 0);
  auto cache = nv::doc::ParseJson(nv::testing::ReadFile(ws.CacheFile()));
  ASSERT_TRUE(cache.has_value());
  nv::doc::Value* entry = CacheEntry(*cache);
  ASSERT_NE(entry, nullptr);
  (*entry)["expires"] = nv::doc::Value("2001-01-01T00:00:00+01:00");
  // Only the expiry has changed: the entry still holds e2e-token-1, so a different token
  // afterwards proves a renewal.
  ws.dir.Write("cache/norvane/cache.json", *nv::doc::ToJson(*cache));

  constexpr int kRuns = 20;
  std::vector<std::unique_ptr<Started>> runs;
  // Every run is started before the first is waited for; waiting inside this loop would run them
  // one after another.
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<Started>(ws.Env() + kBinary + " auth get-token",
                                             ws.dir.path() / ("parallel-" + std::to_string(i))));
  }
  for (auto& run : runs) {
    Outcome o = run->Wait();
    SCOPED_TRACE(o.out + o.err);
    EXPECT_EQ(o.code, 0);
    ASSERT_TRUE(o.out.ends_with("}\n"));
    auto credential = nv::doc::ParseJson(o.out);
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ((*credential)["kind"], nv::doc::Value("ExecCredential"));
    EXPECT_EQ((*credential)["apiVersion"], nv::doc::Value("client.authentication.k8s.io/v1beta1"));
    EXPECT_TRUE((*credential)["status"]["token"].as_string().starts_with("e2e-token-"));
    // Now in the credential's form, RFC 3339 UTC to the second, compares as text.
    EXPECT_GT((*credential)["status"]["expirationTimestamp"].as_string(), nv::standin::demo::Store::Now());
  }
  // One grant filled the cache and at least one more replaced the expired token. How many of the
  // parallel runs ask for their own is left open.
  EXPECT_GE(ws.grants.load(), 2) << "the expired token was renewed";

  auto after = nv::doc::ParseJson(nv::testing::ReadFile(ws.CacheFile()));
  ASSERT_TRUE(after.has_value()) << "cache.json is whole";
  nv::doc::Value* renewed = CacheEntry(*after);
  ASSERT_NE(renewed, nullptr);
  EXPECT_TRUE((*renewed)["token"].as_string().starts_with("e2e-token-"));
  // The prefix check above would pass for the old token too; this line and the next show that the
  // entry was really replaced.
  EXPECT_NE((*renewed)["token"], nv::doc::Value("e2e-token-1"));
  EXPECT_NE((*renewed)["expires"], nv::doc::Value("2001-01-01T00:00:00+01:00"));
}

// Runs that add clusters to one kubeconfig at the same moment each keep their
// entry: every writer takes kubectl's own lock file first.
TEST(Kubectl, ParallelKubeconfigRunsLoseNoCluster) {
  Workstation ws;
  ws.api.OnPrefix("GET", "/v1/clusters/", [](const Recorded& r) {
    std::string id = r.path.substr(r.path.rfind('/') + 1);
    return Answer{200, "application/json",
                  R"({"id":")" + id + R"(","status":"running","endpoint":"https://)" + id + R"(.k8s.example"})"};
  });
  fs::path kubeconfig = ws.dir.path() / "kube" / "config";
  constexpr int kRuns = 12;
  std::vector<std::unique_ptr<Started>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<Started>(
        ws.Env() + kBinary + " clusters kubeconfig c-" + std::to_string(i) + " --kubeconfig " +
            Quoted(kubeconfig.string()),
        ws.dir.path() / ("kubeconfig-" + std::to_string(i))));
  }
  for (auto& run : runs) {
    Outcome o = run->Wait();
    EXPECT_EQ(o.code, 0) << o.err;
  }
  Outcome contexts = ws.Run("kubectl --kubeconfig " + Quoted(kubeconfig.string()) + " config get-contexts -o name");
  ASSERT_EQ(contexts.code, 0) << contexts.err;
  for (int i = 0; i < kRuns; ++i) {
    // The slash keeps c-1 from matching c-11's line, and the newline requires the name to end
    // there.
    std::string context = "c-" + std::to_string(i) + "/default\n";
    EXPECT_NE(contexts.out.find(context), std::string::npos) << context << " missing from:\n" << contexts.out;
  }
  // A lock file left behind would make later writers, kubectl included, fail to lock the
  // kubeconfig.
  EXPECT_FALSE(fs::exists(kubeconfig.string() + ".lock"));
}

TEST(Kubectl, WithoutAProfileNothingReachesStandardOutput) {
  Workstation ws;
  fs::path kubeconfig = ws.dir.path() / "kube" / "config";
  for (const std::string& command : std::vector<std::string>{
           " auth get-token", " clusters kubeconfig c-e2e --kubeconfig " + Quoted(kubeconfig.string())}) {
    SCOPED_TRACE(command);
    Outcome o = ws.Run(kBinary + command, /*credentials=*/false);
    EXPECT_EQ(o.code, 77);
    // kubectl parses a plugin's standard output as the credential, so the failure must be reported
    // on standard error alone.
    EXPECT_EQ(o.out, "");
    // In a raw string the backslashes are literal: the message is expected with its quotes
    // escaped.
    EXPECT_NE(o.err.find(R"(profile \"default\" not found)"), std::string::npos) << o.err;
  }
  // Both commands must stop before any side effect: no kubeconfig is created, and neither a token
  // nor the cluster is requested from the API.
  EXPECT_FALSE(fs::exists(kubeconfig));
  EXPECT_TRUE(ws.api.requests().empty());
}

}  // namespace
