// `norvane agents setup` and `status` against the real coding agents from npm
// (tests/agents: Claude Code, Codex, GitHub Copilot CLI), each in a throwaway
// home, offline: the plugin repository is a local checkout built by
// tests/agents/make_plugin_repo.sh, or, for the published source, a bare git
// repository served over smart HTTP on loopback, where the throwaway home's git
// configuration sends https://github.com/. All three agents clone through the
// git command, so that one setting redirects every one of them. What counts is
// what each agent itself reports afterwards, not what norvane says it did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doc/json.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_test_support.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::doc::Value;

const fs::path kPeers = fs::path(nv::testing::kSourceDir) / "tests" / "agents";
const fs::path kAgentsBin = kPeers / "node_modules" / ".bin";
const std::string kBinary = nv::testing::kBinary;
const std::string kPlugin = "norvane@norvane";
const std::vector<std::string> kAgents = {"claude", "codex", "copilot"};

// Codex refuses to set up its helper binaries, and warns on every command, when
// its home is under the system temp folder; the build tree is not.
const fs::path kHomesBase = fs::path(nv::testing::kBinary).parent_path() / "agents-e2e";
// Copilot unpacks itself (some 0.2 GB, seconds) into its package cache on first
// use; one cache kept in the build tree serves every test, in parallel too, as
// Copilot unpacks into a fresh directory and renames it.
const fs::path kCopilotCache = kHomesBase / "copilot-pkg";

// The same state in all three agents.
std::map<std::string, std::string> InAll(const std::string& state) {
  return {{"claude", state}, {"codex", state}, {"copilot", state}};
}

struct Ran {
  int code = -1;  // exit status; -1 when killed at the deadline or by a signal
  std::string out;
  std::string err;
};

// Runs argv with exactly `env` in `scratch`, in its own process group, standard
// input on /dev/null; the group is killed at the deadline, so a hanging agent fails its
// test instead of stalling the run.
Ran Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& scratch,
         std::chrono::seconds limit = 180s) {
  static std::atomic<int> runs = 0;  // calls may overlap: each gets its own files
  const std::string name = "run" + std::to_string(++runs);
  const fs::path out = scratch / (name + ".out"), err = scratch / (name + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks the program up on the PATH of this process, so give full paths.
  int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  Ran ran;
  if (spawned != 0) {
    ran.err = "could not start " + argv[0];
    return ran;
  }
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + limit; ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ran.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = nv::testing::ReadFile(out);
  ran.err = nv::testing::ReadFile(err);
  return ran;
}

// A long-running helper in its own process group, killed with it on destruction.
class Server {
 public:
  Server(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Server() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  pid_t pid_ = -1;
};

std::string Str(const Value* v) { return v != nullptr && v->is_string() ? std::string(v->as_string()) : "<none>"; }
std::string Bool(const Value* v) {
  return v == nullptr ? "<none>" : !v->is_bool() ? "<not bool>" : v->as_bool() ? "true" : "false";
}

Value Parse(const std::string& text) {
  auto v = nv::doc::ParseJson(text);
  EXPECT_TRUE(v.has_value()) << "not JSON: " << text;
  return v ? *v : Value();
}

const nv::doc::List& List(const Value* v) {
  static const nv::doc::List empty;
  return v != nullptr && v->is_list() ? v->as_list() : empty;
}

class CodingAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& agent : kAgents)
      ASSERT_TRUE(fs::exists(kAgentsBin / agent))
          << agent << " is missing: run npm ci --prefix tests/agents --no-audit --no-fund";
    home_ = dir_.path() / "home";
    checkout_ = dir_.path() / "checkout";
    fs::create_directories(home_ / ".codex");  // Codex wants its home to exist
    // Besides the three agents, PATH holds only what they run: node for Codex's
    // and Copilot's launchers, git for the clones.
    fs::create_directories(dir_.path() / "tools");
    for (const char* tool : {"node", "git"})
      fs::create_symlink(fs::path("/usr/bin") / tool, dir_.path() / "tools" / tool);
    // The first Copilot command after Copilot is installed unpacks it, which can
    // outlast norvane's 15 seconds for a listing on a busy machine; that happens
    // here, in a home of its own, while the rest is prepared.
    fs::create_directories(dir_.path() / "warm-up");
    auto warm = std::async(std::launch::async, [this] {
      return Exec({(kAgentsBin / "copilot").string(), "plugin", "list", "--json"},
                  {"PATH=" + (dir_.path() / "tools").string(), "HOME=" + (dir_.path() / "warm-up").string(),
                   "COPILOT_PKG_CACHE_HOME=" + kCopilotCache.string()},
                  dir_.path() / "warm-up");
    });

    // The plugin repository: a checkout at 1.0.0 that can move to 1.1.0, and
    // the same history as the published repository, offered at 1.0.0.
    Ran built = Exec({"/bin/bash", (kPeers / "make_plugin_repo.sh").string(), checkout_.string(), "1.0.0", "1.1.0",
                      "--bare", (dir_.path() / "github" / "norvanehq" / "agents.git").string()},
                     {"PATH=/usr/bin:/bin", "HOME=" + home_.string()}, dir_.path());
    ASSERT_EQ(built.code, 0) << built.err;
    MoveCheckout("1.0.0");
    MovePublished("1.0.0");

    server_ =
        std::make_unique<Server>(std::vector<std::string>{"/usr/bin/python3", (kPeers / "github_standin.py").string(),
                                                          "--root", (dir_.path() / "github").string()},
                                 dir_.path() / "github.out", dir_.path() / "github.log");
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      std::string port = dir_.Read("github.out");
      if (port.ends_with("\n")) {
        github_ = "http://127.0.0.1:" + port.substr(0, port.size() - 1);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(github_.empty()) << "the git server did not start: " << dir_.Read("github.log");
    dir_.Write("home/.gitconfig", "[url \"" + github_ + "/\"]\n\tinsteadOf = https://github.com/\n");
    Ran warmed = warm.get();
    ASSERT_EQ(warmed.code, 0) << warmed.err;
  }

  // The environment of norvane and of the agents it runs.
  std::vector<std::string> Env() const {
    const std::string h = home_.string();
    // Anything that tries the network other than loopback meets a closed port.
    const std::string dead = "http://127.0.0.1:9";
    return {
        "PATH=" + (dir_.path() / "tools").string() + ":" + kAgentsBin.string(),
        "HOME=" + h,
        "XDG_CONFIG_HOME=" + h + "/.config",
        "XDG_CACHE_HOME=" + h + "/.cache",
        "GIT_CONFIG_NOSYSTEM=1",
        "HTTPS_PROXY=" + dead,
        "https_proxy=" + dead,
        "HTTP_PROXY=" + dead,
        "http_proxy=" + dead,
        "NO_PROXY=127.0.0.1,localhost",
        "no_proxy=127.0.0.1,localhost",
        "CLAUDE_CONFIG_DIR=" + h + "/.claude",
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
        "CODEX_HOME=" + h + "/.codex",
        "COPILOT_HOME=" + h + "/.copilot",
        "COPILOT_PKG_CACHE_HOME=" + kCopilotCache.string(),
        // Only the daily update check reads the raw-content host; it must never
        // leave the machine. The GitHub web host keeps its default: the agents
        // record the github.com address themselves (git rewrites it to
        // loopback), and norvane compares against that.
        "NORVANE_AGENTS_RAW_URL=" + github_,
    };
  }

  Ran Norvane(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, Env(), dir_.path());
  }

  Ran Agent(const std::string& agent, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{(kAgentsBin / agent).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, Env(), dir_.path());
  }

  // Where each agent has the norvane marketplace from, in its own words.
  std::vector<std::string> MarketplaceSources() const {
    auto ask = [this](const char* agent) {
      return std::async(std::launch::async, [this, agent] {
        return Parse(Agent(agent, {"plugin", "marketplace", "list", "--json"}).out);
      });
    };
    auto claude_list = ask("claude"), codex_list = ask("codex"), copilot_list = ask("copilot");
    const Value claude = claude_list.get(), codex = codex_list.get(), copilot = copilot_list.get();
    std::vector<std::string> sources;
    for (const Value& m : List(&claude))
      if (Str(m.find("name")) == "norvane")
        sources.push_back("claude " + Str(m.find("source")) + " " +
                          (m.find("repo") != nullptr ? Str(m.find("repo")) : Str(m.find("path"))));
    for (const Value& m : List(codex.find("marketplaces")))
      if (Str(m.find("name")) == "norvane" && m.find("marketplaceSource") != nullptr)
        sources.push_back("codex " + Str(m.find("marketplaceSource")->find("sourceType")) + " " +
                          Str(m.find("marketplaceSource")->find("source")));
    for (const Value& m : List(&copilot))
      if (Str(m.find("name")) == "norvane") sources.push_back("copilot " + Str(m.find("source")));
    return sources;
  }

  // Each agent's own record of our plugin, from its `plugin list --json` (the
  // three asked at once), or null where the agent doesn't list it.
  std::map<std::string, Value> OwnRecords() const {
    std::map<std::string, std::future<Ran>> asked;
    for (const std::string& agent : kAgents)
      asked[agent] = std::async(std::launch::async, [this, agent] {
        return Agent(agent, {"plugin", "list", "--json"});
      });
    std::map<std::string, Value> records;
    for (auto& [agent, answer] : asked) {
      Ran listed = answer.get();
      EXPECT_EQ(listed.code, 0) << agent << ": " << listed.err;
      Value list = Parse(listed.out);
      if (agent == "codex") list = list.find("installed") != nullptr ? *list.find("installed") : Value();
      records[agent] = Value();
      for (const Value& p : List(&list)) {
        bool ours = agent == "claude"  ? Str(p.find("id")) == kPlugin
                    : agent == "codex" ? Str(p.find("pluginId")) == kPlugin
                                       : Str(p.find("name")) == "norvane" && Str(p.find("marketplace")) == "norvane";
        if (ours) {
          records[agent] = p;
          break;
        }
      }
    }
    return records;
  }

  // "VERSION enabled" per agent as the agents themselves report it, or "absent".
  std::map<std::string, std::string> OwnVersions() const { return Versions(OwnRecords()); }
  static std::map<std::string, std::string> Versions(const std::map<std::string, Value>& records) {
    std::map<std::string, std::string> versions;
    for (const auto& [agent, p] : records)
      versions[agent] = !p.is_map()
                            ? "absent"
                            : Str(p.find("version")) + (Bool(p.find("enabled")) == "true" ? " enabled" : " disabled");
    return versions;
  }

  // The members of a settings file that the published test plants or expects,
  // as NAME=JSON, in one line.
  std::string SettingsSummary(const std::string& relative) const {
    Value settings = Parse(dir_.Read(relative));
    const Value* known = settings.find("extraKnownMarketplaces");
    auto json = [](const Value* v) { return v == nullptr ? std::string("<none>") : *nv::doc::ToJson(*v); };
    return "norvane=" + json(known != nullptr ? known->find("norvane") : nullptr) +
           " other=" + json(known != nullptr ? known->find("other") : nullptr) +
           " model=" + json(settings.find("model")) + " permissions=" + json(settings.find("permissions"));
  }

  // The `agents` member of a norvane JSON answer, as agent -> record.
  static std::map<std::string, Value> ByAgent(const Ran& ran) {
    std::map<std::string, Value> records;
    Value v = Parse(ran.out);
    for (const Value& r : List(v.find("agents"))) records[Str(r.find("agent"))] = r;
    return records;
  }

  void MoveCheckout(const std::string& version) const {
    Ran moved = Exec({"/usr/bin/git", "-C", checkout_.string(), "checkout", "-q", "v" + version},
                     {"PATH=/usr/bin:/bin", "HOME=" + home_.string()}, dir_.path());
    ASSERT_EQ(moved.code, 0) << moved.err;
  }

  // What the published repository's default branch offers.
  void MovePublished(const std::string& version) const {
    Ran moved = Exec({"/usr/bin/git", "--git-dir", (dir_.path() / "github" / "norvanehq" / "agents.git").string(),
                      "update-ref", "refs/heads/main", "v" + version},
                     {"PATH=/usr/bin:/bin", "HOME=" + home_.string()}, dir_.path());
    ASSERT_EQ(moved.code, 0) << moved.err;
  }

  nv::testing::TempDir dir_{kHomesBase};
  fs::path home_, checkout_;
  std::unique_ptr<Server> server_;
  std::string github_;
};

// The published repository as each agent records it: Codex keeps the address
// that the shorthand stands for.
const std::vector<std::string> kPublishedSources = {"claude github norvanehq/agents",
                                                    "codex git https://github.com/norvanehq/agents.git",
                                                    "copilot GitHub: norvanehq/agents"};

// The harness on its own, without norvane: every agent takes the checkout as the
// norvane marketplace and installs the plugin at the checkout's version, and the
// published repository clones from loopback through the home's git settings.
TEST_F(CodingAgents, TheAgentsTakeThePluginRepositoryAndTheGitServerServesIt) {
  const std::map<std::string, std::vector<std::string>> install = {
      {"claude", {"plugin", "install", kPlugin}},
      {"codex", {"plugin", "add", kPlugin, "--json"}},
      {"copilot", {"plugin", "install", kPlugin}},
  };
  std::map<std::string, std::future<std::string>> done;  // the agents work side by side
  for (const std::string& agent : kAgents)
    done[agent] = std::async(std::launch::async, [&, agent]() -> std::string {
      Ran added = Agent(agent, {"plugin", "marketplace", "add", checkout_.string()});
      if (added.code != 0) return "marketplace add: " + added.out + added.err;
      Ran installed = Agent(agent, install.at(agent));
      return installed.code != 0 ? "install: " + installed.out + installed.err : "";
    });
  for (auto& [agent, failure] : done) EXPECT_EQ(failure.get(), "") << agent;
  EXPECT_EQ(OwnVersions(), InAll("1.0.0 enabled"));

  Ran cloned = Exec({"/usr/bin/git", "clone", "-q", "https://github.com/norvanehq/agents", "published"}, Env(),
                    dir_.path(), 60s);
  ASSERT_EQ(cloned.code, 0) << cloned.err << dir_.Read("github.log");
  EXPECT_NE(nv::testing::ReadFile(dir_.path() / "published" / ".claude-plugin" / "marketplace.json")
                .find(R"("version": "1.0.0")"),
            std::string::npos);
  EXPECT_NE(dir_.Read("github.log").find("git-upload-pack"), std::string::npos);
}

// Status before and after a set-up from a local checkout, an update once the
// checkout moves on, then the switch to the published repository.
TEST_F(CodingAgents, SetupFromACheckoutInstallsUpdatesAndGivesWayToThePublishedRepository) {
  Ran before = Norvane({"agents", "status", "--json"});
  ASSERT_EQ(before.code, 0) << before.err;
  {
    Value v = Parse(before.out);
    std::vector<std::string> order;
    for (const Value& r : List(v.find("agents")))
      order.push_back(Str(r.find("agent")) + " detected=" + Bool(r.find("detected")) +
                      " installed=" + Bool(r.find("installed")) + " version=" + Str(r.find("version")) +
                      " error=" + Str(r.find("error")));
    EXPECT_EQ(order, (std::vector<std::string>{
                         "claude detected=true installed=false version=<none> error=<none>",
                         "codex detected=true installed=false version=<none> error=<none>",
                         "copilot detected=true installed=false version=<none> error=<none>",
                         "antigravity detected=false installed=false version=<none> error=<none>",
                         "cursor detected=false installed=false version=<none> error=<none>",
                         "kiro detected=false installed=false version=<none> error=<none>",
                     }));
    for (const std::string& agent : kAgents)
      EXPECT_EQ(Str(ByAgent(before)[agent].find("path")), (kAgentsBin / agent).string());
  }

  Ran first = Norvane({"agents", "setup", "--source", checkout_.string(), "--yes", "--json"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  auto results = ByAgent(first);
  ASSERT_EQ(results.size(), 3u) << first.out;
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "installed") << first.out;
    EXPECT_EQ(Str(results[agent].find("version")), "1.0.0");
  }
  auto own = OwnRecords();
  EXPECT_EQ(Versions(own), InAll("1.0.0 enabled"));
  // Copilot reads a local marketplace in place rather than copying the plugin.
  EXPECT_EQ(Str(own["copilot"].find("source")), "live");
  EXPECT_EQ(Str(own["copilot"].find("installedFrom")), checkout_.string());

  Ran after = Norvane({"agents", "status", "--json"});
  ASSERT_EQ(after.code, 0) << after.err;
  auto statuses = ByAgent(after);
  for (const std::string& agent : kAgents) {
    EXPECT_EQ(Bool(statuses[agent].find("installed")), "true") << agent;
    EXPECT_EQ(Str(statuses[agent].find("version")), "1.0.0") << agent;
  }
  EXPECT_EQ(Str(statuses["copilot"].find("detail")), "loaded live from " + checkout_.string());
  EXPECT_EQ(Str(statuses["claude"].find("scope")), "user");

  MoveCheckout("1.1.0");
  Ran second = Norvane({"agents", "setup", "--source", checkout_.string(), "--yes", "--json"});
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  results = ByAgent(second);
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "updated") << second.out;
    EXPECT_EQ(Str(results[agent].find("version")), "1.1.0");
  }
  own = OwnRecords();
  EXPECT_EQ(Versions(own), InAll("1.1.0 enabled"));
  // Claude Code and Codex run the plugin from their own copy; the new one is 1.1.0.
  EXPECT_NE(Str(own["claude"].find("installPath")).find("1.1.0"), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / ".codex" / "plugins" / "cache" / "norvane" / "norvane" / "1.1.0"));
  const std::string dir = checkout_.string();
  EXPECT_EQ(MarketplaceSources(),
            (std::vector<std::string>{"claude directory " + dir, "codex local " + dir, "copilot Local: " + dir}));

  // Leaving plugin development: the published repository replaces the checkout
  // as every agent's marketplace, and the plugin stays installed.
  MovePublished("1.1.0");
  Ran published = Norvane({"agents", "setup", "--yes", "--json"});
  ASSERT_EQ(published.code, 0) << published.out << published.err;
  results = ByAgent(published);
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "updated") << published.out;
  }
  own = OwnRecords();
  EXPECT_EQ(Versions(own), InAll("1.1.0 enabled"));
  EXPECT_EQ(MarketplaceSources(), kPublishedSources);
  EXPECT_EQ(Str(own["copilot"].find("source")), "installed");
}

// The published repository: the agents clone it from the git server, and Claude
// Code's and Copilot's settings turn on automatic updates of our marketplace
// while keeping everything else in those files.
TEST_F(CodingAgents, SetupFromThePublishedRepositoryUsesTheGitMarketplaceAndKeepsForeignSettings) {
  const std::string foreign =
      R"j({"model": "planted-model", "permissions": {"allow": ["Bash(ls)"]},)j"
      R"( "extraKnownMarketplaces": {"other": {"source": {"source": "github", "repo": "someone/else"}}}})";
  dir_.Write("home/.claude/settings.json", foreign);
  dir_.Write("home/.copilot/settings.json", foreign);

  Ran first = Norvane({"agents", "setup", "--yes", "--json"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  auto results = ByAgent(first);
  ASSERT_EQ(results.size(), 3u) << first.out;
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "installed") << first.out;
    EXPECT_EQ(Str(results[agent].find("version")), "1.0.0");
  }
  EXPECT_EQ(OwnVersions(), InAll("1.0.0 enabled"));
  EXPECT_NE(dir_.Read("github.log").find("git-upload-pack"), std::string::npos);

  // Each agent registered the git marketplace, not a directory.
  EXPECT_EQ(MarketplaceSources(), kPublishedSources);

  // Our marketplace entry with automatic updates, and everything planted before.
  const std::string kept = R"j(norvane={"autoUpdate":true,"source":{"repo":"norvanehq/agents","source":"github"}})j"
                           R"j( other={"source":{"repo":"someone/else","source":"github"}} model="planted-model")j"
                           R"j( permissions={"allow":["Bash(ls)"]})j";
  EXPECT_EQ(SettingsSummary("home/.claude/settings.json"), kept);
  EXPECT_EQ(SettingsSummary("home/.copilot/settings.json"), kept);

  Ran status = Norvane({"agents", "status", "--json"});
  ASSERT_EQ(status.code, 0) << status.err;
  auto statuses = ByAgent(status);
  // Claude Code would update by itself, but this run turns off its
  // non-essential traffic, which includes plugin updates.
  EXPECT_EQ(Bool(statuses["claude"].find("auto_update")), "false");
  EXPECT_EQ(Bool(statuses["codex"].find("auto_update")), "true");
  EXPECT_EQ(Bool(statuses["copilot"].find("auto_update")), "true");
  bool noted = false;
  for (const Value& note : List(results["claude"].find("notes")))
    noted = noted || Str(&note).find("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC") != std::string::npos;
  EXPECT_TRUE(noted) << first.out;

  MovePublished("1.1.0");
  Ran second = Norvane({"agents", "setup", "--yes", "--json"});
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  results = ByAgent(second);
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "updated") << second.out;
    EXPECT_EQ(Str(results[agent].find("version")), "1.1.0");
  }
  EXPECT_EQ(OwnVersions(), InAll("1.1.0 enabled"));
  // The agents' own updates rewrite their settings; the entry stays.
  EXPECT_EQ(SettingsSummary("home/.claude/settings.json"), kept);
  EXPECT_EQ(SettingsSummary("home/.copilot/settings.json"), kept);
}

// A person at a terminal sees what was found and is asked first: "n" changes
// nothing, Enter means yes.
TEST_F(CodingAgents, AtATerminalSetupAsksBeforeChangingAnything) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  // tmux hands the test's own environment to the session; env -i keeps only
  // ours, so an agent running these tests isn't taken for the calling agent.
  std::string command = "env -i TERM=xterm-256color";
  for (const std::string& var : Env()) command += " " + nv::testing::ShellQuoteForTest(var);
  for (const std::string& word :
       {kBinary, std::string("agents"), std::string("setup"), std::string("--source"), checkout_.string()})
    command += " " + nv::testing::ShellQuoteForTest(word);
  const std::string question =
      "Install or update the Norvane plugin in Claude Code, Codex and GitHub Copilot CLI? [Y/n]";

  {
    nv::testing::TerminalSession term;
    ASSERT_TRUE(term.Start(command));
    ASSERT_TRUE(term.WaitForText(question, 60s)) << term.ScreenText("-J");
    std::string asked = term.ScreenText("-J");
    EXPECT_NE(asked.find("Found:"), std::string::npos) << asked;
    EXPECT_NE(asked.find("not installed"), std::string::npos) << asked;
    term.SendKeys("n Enter");
    EXPECT_EQ(term.WaitForExit(30s), 0) << term.ScreenText("-J");
    EXPECT_NE(term.ScreenText("-J").find("Nothing changed."), std::string::npos) << term.ScreenText("-J");
  }
  EXPECT_EQ(OwnVersions(), InAll("absent"));

  nv::testing::TerminalSession term;
  ASSERT_TRUE(term.Start(command));
  ASSERT_TRUE(term.WaitForText(question, 60s)) << term.ScreenText("-J");
  term.SendKeys("Enter");
  EXPECT_EQ(term.WaitForExit(300s), 0) << term.ScreenText("-J");
  EXPECT_EQ(OwnVersions(), InAll("1.0.0 enabled"));
}

// A repository whose marketplace lacks our plugin: every agent refuses in its
// own words, norvane still tries all three and reports each agent's telling line.
TEST_F(CodingAgents, AnAgentsOwnRefusalIsTheResultsError) {
  dir_.Write("checkout/.claude-plugin/marketplace.json",
             R"({"name": "norvane", "owner": {"name": "Norvane"},)"
             R"( "plugins": [{"name": "elsewhere", "source": "./", "version": "1.0.0"}]})");

  Ran ran = Norvane({"agents", "setup", "--source", checkout_.string(), "--yes", "--json"});
  EXPECT_NE(ran.code, 0);
  EXPECT_NE(ran.err.find("setup failed in 3 of 3 agents"), std::string::npos) << ran.err;
  auto results = ByAgent(ran);
  ASSERT_EQ(results.size(), 3u) << ran.out;
  const std::map<std::string, std::string> said = {
      {"claude", R"(installing the plugin: Failed to install plugin "norvane@norvane": Plugin "norvane" not found)"},
      {"codex", "installing the plugin: Error: plugin `norvane` was not found in marketplace `norvane`"},
      {"copilot",
       "installing the plugin: Failed to install plugin: Error: Request plugins.install failed with "
       R"(message: Plugin "norvane" not found in marketplace "norvane")"},
  };
  for (const std::string& agent : kAgents) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(Str(results[agent].find("action")), "failed");
    EXPECT_TRUE(Str(results[agent].find("error")).starts_with(said.at(agent))) << Str(results[agent].find("error"));
  }
  EXPECT_EQ(OwnVersions(), InAll("absent"));
}

}  // namespace
