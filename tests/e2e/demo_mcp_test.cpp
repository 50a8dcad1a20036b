// `norvane mcp` against the demo's MCP endpoint: JSON-RPC lines in, one answer
// line out per request, in order, ids kept digit for digit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

using nv::doc::Value;
using nv::testing::ShellQuoteForTest;

// Counts only lines that end in a newline; text after the last one is dropped. An answer written
// without its newline therefore shows up as one value too few in the caller's size check.
std::vector<Value> JsonLines(const std::string& text) {
  std::vector<Value> out;
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    nv::doc::JsonReadOptions keep;
    // Keeps the digits of a number as they were written. The test's id 9007199254740993 is 2^53 +
    // 1, which a double would round to 9007199254740992.
    keep.keep_number_text = true;
    auto v = nv::doc::ParseJson(text.substr(start, nl - start), keep);
    EXPECT_TRUE(v.has_value()) << text.substr(start, nl - start);
    // A line that does not parse is reported and left out, so the answers after it move up by one
    // index.
    if (v) out.push_back(*v);
  }
  return out;
}

// The text for a null pointer is not valid JSON, so it can't equal an expected value, and a
// missing member shows up plainly in the failure message.
std::string Json(const Value* v) { return v == nullptr ? "<missing>" : *nv::doc::ToJson(*v); }

/// The environment of `norvane mcp` with access-token credentials for the demo at `server`.
std::string Env(const nv::standin::Server& server, const nv::testing::TempDir& home) {
  const std::string h = home.path().string();
  // The API address has /v1 and the authorisation server has not, though both are the same demo
  // server. The space at the end lets a command follow directly.
  return "HOME=" + h + " XDG_CONFIG_HOME=" + h + "/config XDG_CACHE_HOME=" + h +
         "/cache NORVANE_SERVER=" + server.base_url() + "/v1 NORVANE_AUTH_SERVER=" + server.base_url() +
         " NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=" +
         std::string(nv::standin::kDemoOrganizationId) + " ";
}

// Sends six messages in one go, five of them requests, and compares the answers by position. That
// position check is what tests the order; the ids are checked as well.
TEST(DemoMcp, TheBridgeListsAndCallsTheDemoTools) {
  nv::standin::Server server;
  nv::standin::AddDemoApi(server);
  nv::testing::TempDir home;
  home.Write("requests.jsonl",
             R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"walk","version":"1"}}})"
             "\n"
             R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
             "\n"
             R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})"
             "\n"
             R"({"jsonrpc":"2.0","id":9007199254740993,"method":"tools/call","params":{"name":"describe_cluster","arguments":{"cluster_id":"0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f"}}})"
             "\n"
             R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"describe_cluster","arguments":{"cluster_id":"nope"}}})"
             "\n"
             R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})"
             "\n");
  // Standard input comes from a file, so the bridge sees its end after the last message and must
  // then finish by itself with status 0. If it kept waiting, timeout would end it and the status
  // would differ.
  auto o = nv::testing::RunShellLine(Env(server, home) + "timeout 60 " + std::string(nv::testing::kBinary) + " mcp < " +
                                         ShellQuoteForTest(home.path().string() + "/requests.jsonl"),
                                     home.path());
  ASSERT_EQ(o.code, 0) << o.err;
  std::vector<Value> answers = JsonLines(o.out);
  ASSERT_EQ(answers.size(), 5u) << o.out;  // the notification has none

  EXPECT_EQ(Json(answers[0].find("id")), "1");
  const Value* init = answers[0].find("result");
  ASSERT_NE(init, nullptr) << o.out;
  EXPECT_EQ(Json(init->find("serverInfo")), R"({"name":"norvane-demo","version":"1.0.0"})");
  EXPECT_EQ(Json(init->find("protocolVersion")), R"("2025-03-26")");

  // This id is a string and must come back with its quotes, unlike the number before it.
  EXPECT_EQ(Json(answers[1].find("id")), R"("list")");
  std::vector<std::string> tools;
  const Value* listed = answers[1].find("result") ? answers[1].find("result")->find("tools") : nullptr;
  ASSERT_NE(listed, nullptr) << o.out;
  for (const Value& t : listed->as_list()) {
    tools.emplace_back(t.find("name")->as_string());
    EXPECT_EQ(Json(t.find("inputSchema")->find("type")), R"("object")");
  }
  // The comparison includes the order in which the tools are listed.
  EXPECT_EQ(tools, (std::vector<std::string>{"list_clusters", "describe_cluster", "list_tickets"}));

  EXPECT_EQ(Json(answers[2].find("id")), "9007199254740993");
  const Value* call = answers[2].find("result");
  ASSERT_NE(call, nullptr) << o.out;
  EXPECT_EQ(Json(call->find("isError")), "false");
  // The tool puts its result into the answer as text that is itself JSON, so it has to be parsed a
  // second time.
  auto cluster = nv::doc::ParseJson(call->find("content")->as_list()[0].find("text")->as_string());
  ASSERT_TRUE(cluster.has_value());
  // The id sent in the request is that of the demo's "staging" cluster.
  EXPECT_EQ(cluster->find("name")->as_string(), "staging");

  // An unknown cluster is the tool's error; an unknown method is the protocol's.
  EXPECT_EQ(Json(answers[3].find("result") ? answers[3].find("result")->find("isError") : nullptr), "true");
  // The whole answer is compared as text, so a result member beside the error would fail too.
  EXPECT_EQ(Json(&answers[4]),
            R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":5,"jsonrpc":"2.0"})");

  // Each message went to the endpoint with the bearer token.
  int posts = 0;
  for (const auto& r : server.requests())
    if (r.path == "/v1/mcp") {
      ++posts;
      EXPECT_EQ(r.header("Authorization"), "Bearer demo-token");
    }
  // Five requests and the notification, which gets no answer but is still passed on. Requests to
  // other paths are not counted.
  EXPECT_EQ(posts, 6);
}

// The official SDK's client, which checks every answer against the protocol's
// schemas, through the bridge to the demo.
TEST(DemoMcp, TheSdkClientTalksToTheDemoThroughTheBridge) {
  const std::string peers = std::string(nv::testing::kSourceDir) + "/tests/mcp";
  ASSERT_TRUE(std::filesystem::exists(peers + "/node_modules/@modelcontextprotocol/sdk"))
      << "the MCP SDK is not installed: run npm ci --prefix tests/mcp";
  nv::standin::Server server;
  nv::standin::AddDemoApi(server);
  nv::testing::TempDir home;
  // The client script gets the program's path as its argument, and the environment set before
  // timeout is inherited by node and by what node starts.
  auto o =
      nv::testing::RunShellLine(Env(server, home) + "timeout 60 node " + ShellQuoteForTest(peers + "/demo_client.mjs") +
                                    " " + ShellQuoteForTest(nv::testing::kBinary),
                                home.path());
  ASSERT_EQ(o.code, 0) << o.err;
  // One exact line: the server's name, the tools and the cluster names in the order the demo gives
  // them. Standard error is printed on a mismatch, since the script's own complaints would be
  // there.
  EXPECT_EQ(o.out,
            R"({"server":{"name":"norvane-demo","version":"1.0.0"},"tools":["list_clusters","describe_cluster",)"
            R"("list_tickets"],"clusters":["production","staging","development"]})"
            "\n")
      << o.err;
}

}  // namespace
