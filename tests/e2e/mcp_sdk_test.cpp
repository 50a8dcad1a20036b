// `norvane mcp` between the official MCP SDK's client (which starts the built
// program as its stdio server) and the SDK's Streamable HTTP server standing in
// for the service's MCP endpoint; the token comes from the stand-in's token
// endpoint in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "doc/json.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNode = "/usr/bin/node";
const fs::path kPeers = fs::path(nv::testing::kSourceDir) / "tests" / "mcp";

// A child process in its own process group, with standard input on /dev/null
// and its output in files; the whole group is killed when this goes away, so no
// node process or bridge outlives a failed assertion.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
        const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!reaped_) ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  /// The exit code, or -1 when it had to be killed at the deadline (or died by a signal).
  int Wait(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class McpSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kNode)) << kNode << " is missing: the MCP peers run on Node.js";
    ASSERT_TRUE(fs::exists(kPeers / "node_modules" / "@modelcontextprotocol" / "sdk"))
        << "the MCP SDK is not installed: run npm ci --prefix tests/mcp";
    nv::standin::AddDemoApi(standin);
  }

  /// Starts the SDK's server requiring `token`; returns the API base URL.
  std::string StartServer(const std::string& token) {
    server = std::make_unique<Child>(std::vector<std::string>{kNode, (kPeers / "server.mjs").string(), "--token", token},
                                     std::vector<std::string>{"PATH=/usr/bin:/bin"}, dir.path() / "server.out",
                                     dir.path() / "server.err");
    EXPECT_TRUE(server->started());
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      std::string port = dir.Read("server.out");
      if (port.ends_with("\n")) return "http://127.0.0.1:" + port.substr(0, port.size() - 1) + "/v1";
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the MCP server did not start: " << dir.Read("server.err");
    return "";
  }

  /// Runs the SDK's client against the built program; its JSON report.
  nv::doc::Value RunClient(const std::string& api_base) {
    const fs::path home = dir.path() / "home";
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "NORVANE_ACCESS_TOKEN_ID=demo",
        "NORVANE_ACCESS_TOKEN_SECRET=demo",
        "NORVANE_ORGANIZATION_ID=org-1",
        "NORVANE_AUTH_SERVER=" + standin.base_url(),
        "NORVANE_SERVER=" + api_base,
    };
    Child client({kNode, (kPeers / "client.mjs").string(), nv::testing::kBinary}, env, dir.path() / "client.out",
                 dir.path() / "client.err");
    EXPECT_TRUE(client.started());
    EXPECT_EQ(client.Wait(60s), 0) << dir.Read("client.err");
    std::string out = dir.Read("client.out");
    auto report = nv::doc::ParseJson(out);
    EXPECT_TRUE(report.has_value()) << out << dir.Read("client.err");
    return report ? *report : nv::doc::Value();
  }

  static std::string Text(const nv::doc::Value* tool_result) {
    if (tool_result == nullptr) return "<missing>";
    const nv::doc::Value* content = tool_result->find("content");
    if (content == nullptr || !content->is_list() || content->size() != 1) return "<no single content>";
    const nv::doc::Value* text = content->as_list()[0].find("text");
    return text == nullptr ? "<no text>" : std::string(text->as_string());
  }

  nv::testing::TempDir dir;
  nv::standin::Server standin;
  std::unique_ptr<Child> server;
};

TEST_F(McpSdk, InitializeListAndCallToolsThroughTheBridge) {
  std::string base = StartServer("demo-token");
  ASSERT_FALSE(base.empty());
  nv::doc::Value r = RunClient(base);
  ASSERT_TRUE(r.is_map());
  ASSERT_EQ(r.find("error"), nullptr) << *nv::doc::ToJson(r);

  const nv::doc::Value* name = r.find("server") ? r.find("server")->find("name") : nullptr;
  EXPECT_EQ(name ? name->as_string() : "", "norvane-test");
  EXPECT_EQ(r.find("tools") ? *nv::doc::ToJson(*r.find("tools")) : "", R"(["add","report"])");
  EXPECT_EQ(Text(r.find("add")), "5");
  // The server logs to the client before it answers; only the answer, the
  // stream's last event, comes through.
  EXPECT_EQ(Text(r.find("report")), "QUIET <&>");
  EXPECT_EQ(r.find("logs") ? *nv::doc::ToJson(*r.find("logs")) : "", "[]");
  const nv::doc::Value* unknown = r.find("unknown");
  ASSERT_NE(unknown, nullptr);
  // The SDK answers a call of an unknown tool with a tool error, not a protocol error.
  EXPECT_EQ(*nv::doc::ToJson(*unknown),
            R"({"result":{"content":[{"text":"MCP error -32602: Tool nope not found","type":"text"}],"isError":true}})");
}

TEST_F(McpSdk, ARefusedTokenReachesTheClientAsAnError) {
  std::string base = StartServer("another-token");
  ASSERT_FALSE(base.empty());
  nv::doc::Value r = RunClient(base);
  const nv::doc::Value* error = r.find("error");
  ASSERT_NE(error, nullptr) << *nv::doc::ToJson(r);
  EXPECT_EQ(*nv::doc::ToJson(*error), R"({"code":-32603,"message":"MCP error -32603: API error"})");
}

}  // namespace
