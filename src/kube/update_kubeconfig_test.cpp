// `clusters kubeconfig` in-process: the real frame, a stand-in API on
// loopback, and kubeconfig files in a temporary home.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "sys/executable.hpp"
#include "doc/json.hpp"
#include "kube/kubeconfig_model.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::kube {
namespace {

namespace fs = std::filesystem;
using nv::standin::Answer;
using nv::testing::RunResult;

// The whole file is compared byte for byte, which works because the YAML writer sorts the keys at
// each level. Only the plugin command varies. The user and context are named cluster id, slash,
// profile: `c-1/default`. In `installHint` the block is indented by 8 columns, so the second
// line's 16 leave 8 spaces that belong to the value.
std::string ExpectedFresh(const std::string& command) {
  return "apiVersion: v1\n"
         "clusters:\n"
         "- cluster:\n"
         "    server: https://c-1.k8s.example\n"
         "  name: c-1\n"
         "contexts:\n"
         "- context:\n"
         "    cluster: c-1\n"
         "    namespace: default\n"
         "    user: c-1/default\n"
         "  name: c-1/default\n"
         "current-context: c-1/default\n"
         "kind: Config\n"
         "preferences: {}\n"
         "users:\n"
         "- name: c-1/default\n"
         "  user:\n"
         "    exec:\n"
         "      apiVersion: client.authentication.k8s.io/v1beta1\n"
         "      args:\n"
         "      - --profile\n"
         "      - default\n"
         "      - auth\n"
         "      - get-token\n"
         "      command: " + command + "\n"
         "      installHint: |-\n"
         "        Install norvane CLI by following\n"
         "                https://docs.norvane.cloud/cli/install\n"
         "      interactiveMode: IfAvailable\n"
         "      provideClusterInfo: false\n";
}

// The message of the error envelope printed on standard error (not a terminal).
std::string Message(const std::string& err) {
  // Unparsable output comes back as text instead of ending the test, so a failed comparison shows
  // what was really printed.
  auto envelope = doc::ParseJson(err);
  if (!envelope) return "not an envelope: " + err;
  const doc::Value* m = (*envelope)["error"].find("message");
  return m != nullptr ? std::string(m->as_string()) : "no message: " + err;
}

// A missing file gives 0, which matches none of the expected modes. The mask drops the file type
// bits, and stat follows links, so a link reports its target's mode.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names of a list's entries, in order.
std::vector<std::string> Names(const doc::Value& config, std::string_view list) {
  // A list that is absent or of another type counts as empty. Each entry must have a string
  // `name`, since it is read without a check.
  std::vector<std::string> names;
  const doc::Value* items = config.find(list);
  if (items != nullptr && items->is_list())
    for (const doc::Value& e : items->as_list()) names.emplace_back(e.find("name")->as_string());
  return names;
}

// Gives each test its own server, environment and temporary home, with a default cluster `c-1`
// that is running. Tests change the answer or the variables they care about and then run the
// command through the full program.
class KubeconfigCommand : public ::testing::Test {
 protected:
  // The umask is pinned because the tests compare exact permissions: under 077, for instance, a
  // file created with 0644 would end up as 0600. It is a process-wide setting, so the destructor
  // restores the old one.
  KubeconfigCommand() : old_umask_(::umask(022)) {
    h.env.Set("NORVANE_SERVER", api.base_url() + "/v1");
    h.UseAccessToken(api.base_url());
    // No "norvane" on the search path: the plugin command is the running executable.
    h.env.Set("PATH", (h.home.path() / "empty-bin").string());
    // Answers the token request made before the command's own work. `tok-1` is the value that must
    // turn up later in the describe request's authorization header.
    api.OnPrefix("POST", "/realms/", [](const nv::standin::Recorded&) {
      return Answer{200, "application/json", R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})"};
    });
    Describe(R"({"id":"c-1","endpoint":"https://c-1.k8s.example","status":"running"})");
  }
  ~KubeconfigCommand() override { ::umask(old_umask_); }

  // The body is captured by value because the handler outlives this call. Tests call this again to
  // put another answer in place of the constructor's.
  void Describe(std::string body, int status = 200) {
    api.OnPrefix("GET", "/v1/clusters/", [body, status](const nv::standin::Recorded&) {
      return Answer{status, "application/json", body};
    });
  }
  RunResult Run(std::vector<std::string> args) { return h.Run(std::move(args)); }
  // The extras go last, so they can be further flags or surplus positional arguments. The cluster
  // id is fixed to `c-1`.
  RunResult RunAt(const fs::path& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"clusters", "kubeconfig", "c-1", "--kubeconfig", file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(std::move(args));
  }
  // Reads the result back through the same parser the command uses for existing files. On failure
  // the test is marked failed and goes on with an empty value; the error text is evaluated only in
  // that case.
  doc::Value Parsed(const fs::path& file) {
    auto config = ParseKubeconfig(testing::ReadFile(file));
    EXPECT_TRUE(config.has_value()) << config.error().text();
    return config ? *config : doc::Value();
  }
  // The token request is a POST, so keeping the GETs leaves the describe calls.
  std::vector<nv::standin::Recorded> DescribeRequests() {
    std::vector<nv::standin::Recorded> out;
    for (auto& r : api.requests())
      if (r.method == "GET") out.push_back(r);
    return out;
  }
  // The command runs inside the test process, so the running executable it finds is the test
  // binary itself.
  static std::string Self() { return sys::ExecutablePath()->string(); }
  // Neither `work` nor `kube` is created by the fixture, so a run that writes here has to make
  // both levels.
  fs::path KubeDir() const { return h.home.path() / "work" / "kube"; }
  static std::string Created(const fs::path& file) {
    return "Cluster's kubeconfig file created at " + file.string() +
           ". You can now use kubectl to access your cluster.\n";
  }

  nv::standin::Server api;
  testing::AppHarness h;

 private:
  mode_t old_umask_;
};

TEST_F(KubeconfigCommand, FreshFileHoldsOnlyTheNewEntries) {
  fs::path file = KubeDir() / "config";
  // One argument is the minimum, not the exact count: the command uses the first as the cluster id
  // and ignores the rest.
  RunResult r = RunAt(file, {"extra-argument-ignored"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Created(file));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::ReadFile(file), ExpectedFresh(Self()));
  // The file is readable by others but the directory that was made for it is not, so the two modes
  // are checked apart.
  EXPECT_EQ(Mode(file), 0644u);
  EXPECT_EQ(Mode(KubeDir()), 0700u);
  auto gets = DescribeRequests();
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].path, "/v1/clusters/c-1");
  // `--kubeconfig` was given, yet the query is empty: the describe call gets a fresh parameter
  // store, not the command's flags.
  EXPECT_EQ(gets[0].query, "");
  EXPECT_EQ(gets[0].header("authorization"), "Bearer tok-1");
}

// The old entries are deliberately not last. Replacing means taking the entry out and appending
// the new one, so clusters a, c-1, b become a, b, c-1 and users c-1/default, ua become ua,
// c-1/default.
TEST_F(KubeconfigCommand, RerunReplacesTheEntriesAndMovesThemToTheEnd) {
  fs::path file = h.home.Write("kube/config", R"(apiVersion: v1
kind: Config
clusters:
- {name: a, cluster: {server: https://a}}
- {name: c-1, cluster: {server: https://old}}
- {name: b, cluster: {server: https://b}}
users:
- {name: c-1/default, user: {token: old}}
- {name: ua, user: {token: ta}}
contexts:
- {name: c-1/default, context: {cluster: c-1, user: c-1/default}}
- {name: xa, context: {cluster: a, user: ua}}
current-context: xa
)");
  ASSERT_EQ(RunAt(file).code, 0);
  doc::Value config = Parsed(file);
  EXPECT_EQ(Names(config, "clusters"), (std::vector<std::string>{"a", "b", "c-1"}));
  EXPECT_EQ(Names(config, "users"), (std::vector<std::string>{"ua", "c-1/default"}));
  EXPECT_EQ(Names(config, "contexts"), (std::vector<std::string>{"xa", "c-1/default"}));
  EXPECT_EQ(config["current-context"], doc::Value("c-1/default"));
  EXPECT_EQ(config["clusters"].as_list()[2]["cluster"]["server"], doc::Value("https://c-1.k8s.example"));
  // The old user's token has to vanish: the entry is replaced as a whole, not merged member by
  // member with the new one.
  EXPECT_EQ(config["users"].as_list()[1]["user"].find("token"), nullptr);

  // After the first run the entries are already at the end, so removing and appending them again
  // must give the same bytes.
  std::string once = testing::ReadFile(file);
  ASSERT_EQ(RunAt(file).code, 0);
  EXPECT_EQ(testing::ReadFile(file), once) << "a second run must not add copies";
}

// Clusters are keyed by id and users and contexts by context name. The second run therefore
// replaces the cluster `c-1` but adds `c-1/two` beside `c-1/one`, and the current context follows
// the latest run.
TEST_F(KubeconfigCommand, TwoProfilesShareTheClusterEntry) {
  fs::path file = KubeDir() / "config";
  ASSERT_EQ(RunAt(file, {"--profile", "one"}).code, 0);
  ASSERT_EQ(RunAt(file, {"--profile", "two"}).code, 0);
  doc::Value config = Parsed(file);
  EXPECT_EQ(Names(config, "clusters"), (std::vector<std::string>{"c-1"}));
  EXPECT_EQ(Names(config, "users"), (std::vector<std::string>{"c-1/one", "c-1/two"}));
  EXPECT_EQ(Names(config, "contexts"), (std::vector<std::string>{"c-1/one", "c-1/two"}));
  EXPECT_EQ(config["current-context"], doc::Value("c-1/two"));
  // Entries are in the order of the runs, so index 0 belongs to `one` and index 1 to `two`. Each
  // user must carry its own profile in the plugin arguments, or both contexts would get tokens for
  // the same one.
  for (std::string profile : {"one", "two"}) {
    size_t i = profile == "one" ? 0 : 1;
    EXPECT_EQ(config["users"].as_list()[i]["user"]["exec"]["args"],
              doc::Value(doc::List{"--profile", profile, "auth", "get-token"}));
    EXPECT_EQ(config["contexts"].as_list()[i]["context"]["user"], doc::Value("c-1/" + profile));
  }
}

// The custom name replaces the generated `c-1/default` for the user and the context, and the
// context must refer to the user by that new name. The cluster entry keeps its id.
TEST_F(KubeconfigCommand, ContextNameNamesUserAndContextOnly) {
  fs::path file = KubeDir() / "config";
  ASSERT_EQ(RunAt(file, {"--context-name", "mine"}).code, 0);
  doc::Value config = Parsed(file);
  EXPECT_EQ(Names(config, "clusters"), (std::vector<std::string>{"c-1"}));
  EXPECT_EQ(Names(config, "users"), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(Names(config, "contexts"), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(config["contexts"].as_list()[0]["context"],
            doc::Value(doc::Map{{"cluster", "c-1"}, {"user", "mine"}, {"namespace", "default"}}));
  EXPECT_EQ(config["current-context"], doc::Value("mine"));
  EXPECT_EQ(DescribeRequests().at(0).query, "") << "the command's flags never reach the request";
}

// One run removes at most one match per list. From [first, second] the first goes, leaving
// [second], and the new entry is appended, so two entries of the same name remain.
TEST_F(KubeconfigCommand, OnlyTheFirstOfTwoSameNamedEntriesGoes) {
  fs::path file = h.home.Write("kube/config", R"(contexts:
- {name: c-1/default, context: {cluster: first, user: u}}
- {name: c-1/default, context: {cluster: second, user: u}}
)");
  ASSERT_EQ(RunAt(file).code, 0);
  doc::Value config = Parsed(file);
  ASSERT_EQ(Names(config, "contexts"), (std::vector<std::string>{"c-1/default", "c-1/default"}));
  EXPECT_EQ(config["contexts"].as_list()[0]["context"]["cluster"], doc::Value("second"));
  EXPECT_EQ(config["contexts"].as_list()[1]["context"]["cluster"], doc::Value("c-1"));
}

// Unknown members are treated differently by depth: `owner` inside a cluster entry is lost, while
// `not-in-the-model` at the top level survives. Members the model knows, such as `tls-server-name`
// and nested extensions, must pass through with their values intact, though their keys come out
// sorted.
TEST_F(KubeconfigCommand, ExistingFileKeepsModelMembersAndTopLevelOthers) {
  fs::path file = h.home.Write("kube/config", R"(apiVersion: v1
not-in-the-model: {a: 1}
preferences: {colors: true}
clusters:
- name: old
  owner: dropped
  cluster:
    server: https://old
    certificate-authority-data: Y2EK
    tls-server-name: old.example
    extensions:
    - name: vendor
      extension: {any: [thing, 2]}
users:
- name: old
  user:
    client-key-data: a2V5
    as-user-extra: {reason: [audit]}
    auth-provider: {name: oidc, config: {idp: x}}
current-context: old
extensions:
- {name: top, extension: 42}
)");
  ASSERT_EQ(RunAt(file, {"--context-name", "new"}).code, 0);
  // The existing file's top-level members stand: it had no kind, so none is written.
  EXPECT_EQ(testing::ReadFile(file),
            "apiVersion: v1\n"
            "clusters:\n"
            "- cluster:\n"
            "    certificate-authority-data: Y2EK\n"
            "    extensions:\n"
            "    - extension:\n"
            "        any:\n"
            "        - thing\n"
            "        - 2\n"
            "      name: vendor\n"
            "    server: https://old\n"
            "    tls-server-name: old.example\n"
            "  name: old\n"
            "- cluster:\n"
            "    server: https://c-1.k8s.example\n"
            "  name: c-1\n"
            "contexts:\n"
            "- context:\n"
            "    cluster: c-1\n"
            "    namespace: default\n"
            "    user: new\n"
            "  name: new\n"
            "current-context: new\n"
            "extensions:\n"
            "- extension: 42\n"
            "  name: top\n"
            "not-in-the-model:\n"
            "  a: 1\n"
            "preferences:\n"
            "  colors: true\n"
            "users:\n"
            "- name: old\n"
            "  user:\n"
            "    as-user-extra:\n"
            "      reason:\n"
            "      - audit\n"
            "    auth-provider:\n"
            "      config:\n"
            "        idp: x\n"
            "      name: oidc\n"
            "    client-key-data: a2V5\n"
            "- name: new\n"
            "  user:\n"
            "    exec:\n"
            "      apiVersion: client.authentication.k8s.io/v1beta1\n"
            "      args:\n"
            "      - --profile\n"
            "      - default\n"
            "      - auth\n"
            "      - get-token\n"
            "      command: " + Self() + "\n"
               "      installHint: |-\n"
            "        Install norvane CLI by following\n"
            "                https://docs.norvane.cloud/cli/install\n"
            "      interactiveMode: IfAvailable\n"
            "      provideClusterInfo: false\n");
}

// The cases stop at different stages. The first two fail while the existing text is parsed; the
// third parses and merges, then fails at the JSON encoding. All three end before the file is
// replaced, so its content must be exactly what it was.
TEST_F(KubeconfigCommand, UnusableExistingFileIsLeftUntouched) {
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"not yaml", "clusters: [\n  - {\n",
       "failed to parse existing kubeconfig file: {path}: error converting YAML to JSON: yaml: line 2"},
      {"wrong structure", "clusters: {a: 1}\n",
       "failed to parse existing kubeconfig file: {path}: error unmarshaling JSON: while decoding JSON: json: cannot "
       "unmarshal object into Go struct field Config.clusters of type []v1.NamedCluster"},
      {"a value JSON cannot hold", "extensions: [{name: n, extension: .nan}]\n", "failed to marshal kubeconfig: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = h.home.Write("kube/config", c.content);
    RunResult r = RunAt(file);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.out, "");
    std::string want = c.message;
    // The real path is known only once the temporary file exists, so the table holds a
    // placeholder; 6 is the length of `{path}`. The last case has none and is left as it stands.
    if (size_t at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, file.string());
    // Compared as a prefix, because the rows give only the beginning of the message and leave out
    // the parser's closing detail.
    EXPECT_TRUE(Message(r.err).starts_with(want)) << r.err;
    EXPECT_EQ(testing::ReadFile(file), c.content);
    EXPECT_FALSE(fs::exists(file.string() + ".lock")) << "a failed run releases the lock";
  }
  // A directory passes the existence check, so the run goes on to read it, and the read is what
  // fails. It must not be mistaken for a missing file and answered with a fresh config.
  fs::path dir = h.home.path() / "a-directory";
  fs::create_directories(dir);
  RunResult r = RunAt(dir);
  EXPECT_EQ(Message(r.err), "failed to read existing kubeconfig file: read " + dir.string() + ": is a directory");
}

// kubectl holds its lock file while it rewrites the kubeconfig: the run waits for
// it, then merges into what kubectl wrote, and leaves no lock of its own behind.
TEST_F(KubeconfigCommand, WaitsForKubectlsLockAndMergesIntoWhatItWrote) {
  fs::path file = h.home.Write("kube/config", "current-context: old\n");
  // The lock is in place before the thread starts, so the run cannot take it early, whichever of
  // the two gets going first.
  fs::path lock = h.home.Write("kube/config.lock", "");
  std::thread kubectl([&] {
    // Far below the default wait of 5000 milliseconds, so the run should outlast the lock instead
    // of giving up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the lock goes. In the opposite order the run could read a half-written file.
    std::ofstream(file) << "contexts:\n- name: theirs\n  context: {cluster: x, user: y}\n";
    fs::remove(lock);
  });
  RunResult r = RunAt(file);
  // Joined before the first ASSERT: returning from the test with a joinable thread would terminate
  // the whole process.
  kubectl.join();
  ASSERT_EQ(r.code, 0) << r.err;
  // `theirs` appears only if the file was read after the lock was obtained. A read made earlier
  // would have seen just the old current context and then overwritten this entry.
  EXPECT_EQ(Names(Parsed(file), "contexts"), (std::vector<std::string>{"theirs", "c-1/default"}));
  EXPECT_FALSE(fs::exists(lock));
}

// Renaming a temporary file over the link itself would turn it into a regular file and cut off the
// real one in `dotfiles`. The target's 0600 must also win over the 0644 that the command passes
// for the file.
TEST_F(KubeconfigCommand, LinkedFileStaysALinkAndKeepsItsMode) {
  fs::path target = h.home.Write("dotfiles/kubeconfig", "current-context: x\n");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::path link = h.home.path() / "kube-link";
  fs::create_symlink(target, link);
  ASSERT_EQ(RunAt(link).code, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(Parsed(target)["current-context"], doc::Value("c-1/default"));
}

TEST_F(KubeconfigCommand, PathFromFlagThenPrefixedVariableThenKubeconfigVariable) {
  fs::path from_flag = h.home.path() / "flag", prefixed = h.home.path() / "prefixed",
           plain = h.home.path() / "plain";
  // Sources are added from weakest to strongest while the earlier ones stay set. Each step checks
  // a file that did not exist before, so its presence shows that the newly added source won.
  h.env.Set("KUBECONFIG", plain.string());
  ASSERT_EQ(Run({"clusters", "kubeconfig", "c-1"}).code, 0);
  EXPECT_TRUE(fs::exists(plain));
  h.env.Set("NORVANE_KUBECONFIG", prefixed.string());
  ASSERT_EQ(Run({"clusters", "kubeconfig", "c-1"}).code, 0);
  EXPECT_TRUE(fs::exists(prefixed));
  ASSERT_EQ(RunAt(from_flag).code, 0);
  EXPECT_TRUE(fs::exists(from_flag));
  // Both variables have to go, since either one would take precedence over the built-in default
  // `~/.kube/config`.
  h.env.Unset("NORVANE_KUBECONFIG");
  h.env.Unset("KUBECONFIG");
  RunResult by_default = Run({"clusters", "kubeconfig", "c-1"});
  ASSERT_EQ(by_default.code, 0) << by_default.err;
  EXPECT_EQ(by_default.out, Created(h.home.path() / "home" / ".kube" / "config"));
}

// KUBECONFIG is a list, as kubectl reads it: the entries go where kubectl
// would put them, and every other file of the list stays as it was.
TEST_F(KubeconfigCommand, KubeconfigListWritesIntoTheFileKubectlWould) {
  // `other` is a valid config without the command's entries; `holder` already defines the context
  // `c-1/default`, which is enough for its file to be chosen.
  const std::string other = "apiVersion: v1\nclusters: []\n";
  const std::string holder = "contexts:\n- name: c-1/default\n  context: {cluster: old, user: old}\n";
  struct Case {
    std::string name;
    std::vector<std::string> list;            // files under the home, "" for an empty element
    std::map<std::string, std::string> given;  // existing files and their text
    std::string written;
  };
  const Case cases[] = {
      {"the file that holds the entry", {"a", "b", "c"}, {{"a", other}, {"b", holder}, {"c", other}}, "b"},
      {"else the first that exists", {"a", "", "b", "c"}, {{"b", other}, {"c", other}}, "b"},
      {"else the last", {"a", "b"}, {}, "b"},
      {"one file", {"a"}, {}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the table names its directory, so files left by earlier cases cannot
    // affect which one counts as existing.
    const fs::path dir = h.home.path() / "list" / std::to_string(&c - cases);
    fs::create_directories(dir);
    for (const auto& [file, text] : c.given) std::ofstream(dir / file) << text;
    std::string value;
    // An empty name still adds its separator: a, "", b, c becomes `a::b:c`, with full paths. That
    // double colon is the empty element which has to be skipped.
    for (size_t i = 0; i < c.list.size(); ++i) {
      if (i > 0) value += ':';
      if (!c.list[i].empty()) value += (dir / c.list[i]).string();
    }
    h.env.Set("KUBECONFIG", value);
    RunResult r = Run({"clusters", "kubeconfig", "c-1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Created(dir / c.written));
    EXPECT_EQ(Parsed(dir / c.written)["current-context"], doc::Value("c-1/default"));
    // Exactly one context is expected in each case. Where the chosen file is `holder`, its old
    // entry must have been replaced, not joined by a second one of the same name.
    EXPECT_EQ(Names(Parsed(dir / c.written), "contexts"), std::vector<std::string>{"c-1/default"});
    for (const std::string& file : c.list) {
      if (file.empty() || file == c.written) continue;
      auto given = c.given.find(file);
      // Files that were absent must not have been created, and files that existed must keep their
      // exact text, even those searched for the entry before the choice was made.
      if (given == c.given.end()) {
        EXPECT_FALSE(fs::exists(dir / file)) << file;
      } else {
        EXPECT_EQ(testing::ReadFile(dir / file), given->second) << file;
      }
    }
  }
}

// Forms of "~" other than "~/" are file names relative to the working directory.
TEST_F(KubeconfigCommand, OnlyALeadingTildeSlashMeansHome) {
  fs::path work = h.home.path() / "cwd";
  fs::create_directories(work);
  // Two of the cases are relative paths, so the test works from a directory of its own. The checks
  // in the loop are EXPECT, so that a failure still reaches the line that restores the old
  // directory.
  fs::path saved = fs::current_path();
  fs::current_path(work);
  struct Case {
    std::string flag;
    fs::path written;
  } cases[] = {
      {"~/k/../kc/config", h.home.path() / "home" / "kc" / "config"},
      {"~", work / "~"},
      {"~x/config", work / "~x" / "config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    RunResult r = Run({"clusters", "kubeconfig", "c-1", "--kubeconfig", c.flag});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(c.written));
  }
  // Without HOME the path cannot be expanded, and the command finds that out before it asks the
  // service about the cluster.
  h.env.Unset("HOME");
  RunResult r = Run({"clusters", "kubeconfig", "c-1", "--kubeconfig", "~/config"});
  fs::current_path(saved);
  EXPECT_EQ(r.code, 64);
  EXPECT_EQ(Message(r.err), "cannot expand \"~/config\" to a kubeconfig path: $HOME is not defined");
}

// The match is exact and case-sensitive: `creating` and `disabled` are refused, while `Creating`
// and `deploying` pass. A number such as 42 reads as an empty string, just like a missing member,
// and so is accepted.
TEST_F(KubeconfigCommand, ClustersNotYetDeployedAreRefused) {
  struct Case {
    const char* status;  // JSON member text; nullptr: no status member
    bool accepted;
  } cases[] = {{R"("creating")", false}, {R"("disabled")", false}, {R"("deploying")", true},
               {R"("Creating")", true},  {"42", true},              {nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status ? c.status : "no status");
    // The status is raw JSON text, quotes included, so that a row can also supply a number. A null
    // pointer leaves the whole member out.
    Describe(std::string(R"({"id":"c-1","endpoint":"https://e")") + (c.status ? std::string(R"(,"status":)") + c.status : "") + "}");
    fs::path file = h.home.path() / "status" / "config";
    // The cases share one path, so an earlier accepted run's file has to be removed or a refused
    // one would seem to have written it.
    fs::remove(file);
    // The id given here differs from the `c-1` in the answer, which shows that the refusal quotes
    // what the user typed.
    RunResult r = Run({"clusters", "kubeconfig", "typed-id", "--kubeconfig", file.string()});
    EXPECT_EQ(fs::exists(file), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(r.code, 0) << r.err;
    } else {
      EXPECT_EQ(r.code, 64);
      // Strips the JSON quotes: `"creating"` has 10 characters with them, and substr(1, 8) leaves
      // the bare word for the message.
      std::string status = std::string(c.status).substr(1, std::string(c.status).size() - 2);
      EXPECT_EQ(Message(r.err), "cluster typed-id is not ready for a kubeconfig (status: " + status +
                                    "); wait until it is deployed and run this command again");
    }
  }
}

TEST_F(KubeconfigCommand, FailuresWriteNothing) {
  fs::path file = KubeDir() / "config";
  // The id is missing, so the argument check ends the run before any request is made.
  RunResult none = Run({"clusters", "kubeconfig", "--kubeconfig", file.string()});
  EXPECT_EQ(none.code, 64);
  EXPECT_EQ(none.out, "") << "no usage text";
  EXPECT_EQ(Message(none.err), "requires at least 1 arg(s), only received 0");

  Describe(R"({"code":404,"message":"cluster not found"})", 404);
  RunResult missing = RunAt(file);
  // An error from the service has its own exit code, 66, while a wrong argument count ends with
  // 64.
  EXPECT_EQ(missing.code, 66);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("cluster not found"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(file));
  // The directory is created only after the cluster has been described, so a failed lookup must
  // not leave even an empty one behind.
  EXPECT_FALSE(fs::exists(KubeDir()));
}

}  // namespace
}  // namespace nv::kube
