// `norvane mcp` in-process: client lines on standard input, the MCP endpoint
// on a loopback stand-in, answers on standard output byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "mcp/bridge.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::mcp {
namespace {

using nv::standin::Answer;
using nv::standin::Recorded;
using nv::testing::RunResult;

// Without a charset parameter; the first test sends the type with one, so both forms must pass as
// an event stream.
constexpr std::string_view kSse = "text/event-stream";

// An MCP endpoint that answers every request with an event stream whose data is
// the request body itself, so the output shows exactly what was posted.
Answer Echo(const Recorded& r) { return Answer{200, std::string(kSse), "event: message\ndata: " + r.body + "\n\n"}; }

// Inside the unnamed namespace this name hides nv::mcp::Bridge, so TEST_F binds to the fixture.
// The class under test is reached through the `mcp` command, which puts token refresh, hooks, log
// and exit code under test as well.
class Bridge : public ::testing::Test {
 protected:
  // One loopback server plays both roles: the API under /v1, so the bridge posts to /v1/mcp, and
  // the token issuer under /realms/. The token it hands out, tok-1, is the one the first test
  // looks for in the authorization header.
  Bridge() {
    h.env.Set("NORVANE_SERVER", server.base_url() + "/v1");
    h.UseAccessToken(server.base_url());
    server.OnPrefix("POST", "/realms/", [](const Recorded&) {
      return Answer{200, "application/json", R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})"};
    });
  }
  // Each call is a complete run of the command, from token refresh to exit code, with `input` as
  // all of standard input. `prepare` can change the App, for instance to add a hook, before
  // messages are served. The server and its recorded requests outlive the run, so a test that
  // calls this twice has to count posts relative to the earlier ones.
  RunResult Serve(std::string input, const std::function<void(app::App&)>& prepare = {}) {
    h.stdin_text = std::move(input);
    h.stdin_terminal = false;
    return h.Run({"mcp"}, prepare);
  }
  // Token requests reach the same server, so they are filtered out by path; otherwise every count
  // of posts would include them.
  std::vector<Recorded> Posts() {
    std::vector<Recorded> out;
    for (auto& r : server.requests())
      if (r.path == "/v1/mcp") out.push_back(std::move(r));
    return out;
  }

  nv::standin::Server server;
  nv::testing::AppHarness h;
};

// Follows one request all the way: compacted and posted with the expected headers, then answered
// from a stream of two events.
TEST_F(Bridge, ForwardsTheLastEventOfTheStreamWithHeadersTokenAndHooks) {
  // The first event is a progress notification, the second the answer to id 7. The charset
  // parameter must not make the reply count as something other than an event stream.
  server.On("POST", "/v1/mcp", Answer{200, "text/event-stream; charset=utf-8",
                                      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}"
                                      "\n\nevent: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n\n"});
  // The white space has to go, while 1.50 has to keep its trailing zero, which it would lose if
  // the number were read and printed again.
  RunResult r = Serve("{ \"jsonrpc\": \"2.0\", \"id\": 7, \"method\": \"tools/call\", \"params\": { \"n\": 1.50 } }\n",
                      [](app::App& app) {
                        // The hook copies the key it is given into a header, so the x-hook check
                        // proves both that the hook ran before the post and that it got the right
                        // key.
                        app.hooks().before["post-mcp"].push_back(
                            [](std::string_view key, const config::Store&, http::Request& req) {
                              req.headers.Set("X-Hook", std::string(key));
                            });
                      });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n");
  auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  const Recorded& p = posts[0];
  EXPECT_EQ(p.method, "POST");
  EXPECT_EQ(p.body, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"n":1.50}})");
  EXPECT_EQ(p.header("accept"), "application/json, text/event-stream");
  EXPECT_EQ(p.header("content-type"), "application/json");
  EXPECT_EQ(p.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(p.header("user-agent"), "norvane-cli-1.13.0");
  EXPECT_EQ(p.header("x-hook"), "post-mcp");
}

// A failed exchange costs the client one error answer, not the bridge: each run still ends with
// code 0, because only a failure to read the input is an error of Serve.
TEST_F(Bridge, FailedExchangesAreAnsweredAsErrorsAndNotificationsNeverAreAnswered) {
  struct Case {
    const char* name;
    Answer answer;
    std::string line;
    std::string out;
  };
  // A text id, so the answers must give it back with its quotes.
  const std::string request = R"({"jsonrpc":"2.0","id":"r-1","method":"tools/list"})";
  const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  const Case cases[] = {
      {"401 carries the body", Answer{401, "application/json", R"({"message":"<unauthorized>"})"}, request,
       R"({"jsonrpc":"2.0","id":"r-1","error":{"code":-32603,"message":"API error",)"
       R"("data":"{\"message\":\"\u003cunauthorized\u003e\"}"}})"
       "\n"},
      {"plain JSON is refused", Answer{200, "application/json", R"({"jsonrpc":"2.0","id":"r-1","result":{}})"}, request,
       R"({"jsonrpc":"2.0","id":"r-1","error":{"code":-32603,"message":"Invalid response type",)"
       R"("data":"Expected text/event-stream but got application/json"}})"
       "\n"},
      {"no blank after data:", Answer{200, std::string(kSse), "event: message\ndata:{\"result\":{}}\n\n"}, request,
       R"({"jsonrpc":"2.0","id":"r-1","error":{"code":-32603,"message":"No data in SSE stream"}})"
       "\n"},
      {"notification with 500", Answer{500, "text/plain", "boom"}, notification, ""},
      {"notification accepted without body", Answer{202, "", ""}, notification, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("POST", "/v1/mcp", c.answer);
    // Posts of the earlier cases are still recorded, so the count is taken relative to this one.
    size_t before = Posts().size();
    RunResult r = Serve(c.line + "\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Exactly one more: a notification is posted like a request, and a 500 is not tried again.
    EXPECT_EQ(Posts().size(), before + 1);
  }
}

// Covers the two ways to get no HTTP answer at all: no server address to post to, and an address
// where the connection fails. Both keep the request's id and the code -32603, with the cause in
// `data`.
TEST_F(Bridge, PostFailuresAreInternalErrors) {
  const std::string line = R"({"jsonrpc":"2.0","id":3,"method":"m"})" "\n";
  // An empty value in the environment counts as unset; one in the configuration file does not.
  h.env.Unset("NORVANE_SERVER");
  h.home.Write("config/norvane/config.json", R"({"server":""})");
  RunResult no_server = Serve(line);
  EXPECT_EQ(no_server.code, 0) << no_server.err;
  EXPECT_EQ(no_server.out, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Internal error",)"
                           R"("data":"Server endpoint is not available"}})"
                           "\n");

  std::string dead;
  {
    // Borrowing the address of a server that is then destroyed gives a well-formed URL, so the
    // failure comes from connecting and not from parsing the address.
    nv::standin::Server gone;
    dead = gone.base_url() + "/v1";
  }  // nothing listens there any more
  h.env.Set("NORVANE_SERVER", dead);
  RunResult refused = Serve(line);
  EXPECT_EQ(refused.code, 0) << refused.err;
  // Only the start is compared, because the cause of the failed connection follows the URL and its
  // wording is not fixed here. In the raw literals \" stands as typed: it is the JSON escape of
  // the quotes around the URL.
  EXPECT_TRUE(refused.out.starts_with(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Internal error",)"
                                      R"("data":"Request failed: Post \")" +
                                      dead + "/mcp\\\": "))
      << refused.out;
  EXPECT_NE(refused.err.find("API request failed: Request failed: Post"), std::string::npos) << refused.err;
}

// Lines that cannot be decoded are answered by the bridge itself and do not stop it: the valid
// line after them is still served.
TEST_F(Bridge, BrokenLinesGetANullIdAnswerAndEmptyLinesNothing) {
  server.On("POST", "/v1/mcp", Echo);
  // Five lines: an empty one, one that is empty once its carriage return is dropped, two that are
  // refused, and a request without a final line feed, which still counts.
  RunResult r = Serve("\n\r\nnot json\n[1]\n{\"id\":9007199254740993,\"method\":\"m\",\"x\":1}");
  EXPECT_EQ(r.code, 0) << r.err;
  // No id can be taken from the first two, hence null. The third line is the posted body echoed
  // back: the missing jsonrpc is written as an empty string, x is dropped, and the id, 2^53 + 1,
  // keeps its last digit.
  EXPECT_EQ(r.out,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error",)"
            R"("data":"invalid character 'o' in literal null (expecting 'u') at offset 1"}})"
            "\n"
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request",)"
            R"("data":"the message is a JSON array, not an object"}})"
            "\n"
            R"({"jsonrpc":"","id":9007199254740993,"method":"m"})"
            "\n");
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_NE(r.err.find("MCP server started..."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to parse JSON-RPC request: invalid character 'o'"), std::string::npos) << r.err;
  // The count is of lines read, not of messages posted: the two empty lines and the two refused
  // ones are in the 5.
  EXPECT_NE(r.err.find("Scanner loop exited. Processed 5 requests total"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("MCP server stopped"), std::string::npos) << r.err;
  // Start, two refused lines, loop end, stop: the empty lines log nothing.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
}

// Pins the limit to the byte and shows that crossing it is a read error, which ends the run,
// unlike a line that merely fails to decode.
TEST_F(Bridge, ALineLongerThanTheLimitEndsTheBridge) {
  server.On("POST", "/v1/mcp", Echo);
  // Members stand in the encoder's order and without white space, so the echoed line equals the
  // input byte for byte.
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":")";
  const std::string tail = "\"}";
  // The longest line that fits, line feed included, then one byte more.
  std::string fits = head + std::string(kMaxLineBytes - 1 - head.size() - tail.size(), 'a') + tail;
  // This text alone is kMaxLineBytes long, 1048576, so its line feed is the byte too many; `fits`
  // has 1048575 and reaches the limit with its line feed.
  std::string too_long = head + std::string(kMaxLineBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size() + 1, kMaxLineBytes);

  RunResult ok = Serve(fits + "\n");
  EXPECT_EQ(ok.code, 0) << ok.err.substr(0, 500);
  EXPECT_EQ(ok.out, fits + "\n");

  const std::string first = R"({"jsonrpc":"2.0","id":0,"method":"first"})";
  // The valid line after the long one gets no answer, since the reader gives nothing more after an
  // error. The long line is not counted as processed either.
  RunResult r = Serve(first + "\n" + too_long + "\n" + first + "\n");
  EXPECT_EQ(r.code, 64);
  EXPECT_EQ(r.out, first + "\n") << "only the line before the long one is answered";
  EXPECT_NE(r.err.find("Scanner loop exited. Processed 1 requests total"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error reading from stdin: input line too long"), std::string::npos) << r.err;

  // Without its line feed, the same last line is refused as well.
  RunResult unterminated = Serve(too_long);
  EXPECT_EQ(unterminated.code, 64);
  EXPECT_EQ(unterminated.out, "");
}

// The page appears with its heading mark, as kLongHelp has it, and asking for help posts nothing.
TEST_F(Bridge, HelpIsTheMarkdownPage) {
  RunResult r = h.Run({"mcp", "--help"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("# Start an MCP server\n")) << r.out;
  EXPECT_NE(r.out.find("\"NORVANE_ACCESS_TOKEN_SECRET\""), std::string::npos);
  EXPECT_NE(r.out.find("Usage:\n  norvane mcp"), std::string::npos) << r.out;
  EXPECT_TRUE(Posts().empty());
}

// The token refresh runs before the bridge starts, so its failure decides the exit code, 77 here
// against 64 for a failed read.
TEST_F(Bridge, RefusedTokenStopsTheBridgeBeforeItReadsAnything) {
  // Only the token issuer moves to this server. The API address still points at the fixture's own,
  // so Posts() can show that nothing was sent there.
  nv::standin::Server refusing;
  refusing.OnPrefix("POST", "/realms/", [](const Recorded&) {
    return Answer{401, "application/json", R"({"error":"invalid_client"})"};
  });
  h.UseAccessToken(refusing.base_url());
  RunResult r = Serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
  EXPECT_EQ(r.code, 77);
  EXPECT_EQ(r.out, "");  // neither an answer nor the usage
  // Comparing the whole of standard error also proves that the bridge never logged its start.
  EXPECT_EQ(r.err,
            "{\n  \"error\": {\n    \"kind\": \"auth\",\n    \"operation\": \"auth get-token\",\n    \"status\": 401,\n"
            "    \"message\": \"authentication failed\",\n    \"hint\": \"Your session has expired or is invalid. Run "
            "`norvane auth add-profile` to re-authenticate.\"\n  }\n}\n");
  EXPECT_TRUE(Posts().empty());
}

}  // namespace
}  // namespace nv::mcp
