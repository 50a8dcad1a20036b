// The middleware on a real client against a loopback server, with the log
// captured through the console writer as a person would read it.
#include "api/middleware.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "output/console_writer.hpp"
#include "standin/server.hpp"

namespace nv::api {
namespace {

// One printed log event taken apart. The file and line of the caller are dropped, as they change
// with every edit of the logging code.
struct LogEvent {
  std::string level;
  std::string message;
  std::string request_id;
};

// Events as the console writer prints them: "LEVEL file:line message request-id=ID\n".
// Messages of this middleware end with a line break, so the field starts a line.
std::vector<LogEvent> Events(const std::string& text) {
  // "DEBUG a.cpp:1 authorising\n request-id=1f\n" becomes level "DEBUG", message "authorising\n"
  // and id "1f". Messages span several lines, so events are split at the id field and not at line
  // breaks.
  std::vector<LogEvent> out;
  const std::string marker = " request-id=";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t field = text.find(marker, pos);
    size_t line_end = field == std::string::npos ? std::string::npos : text.find('\n', field);
    // Reports text that does not end in a complete id field and stops. Going on would set `pos` to
    // npos + 1, which is 0, and the loop would start over without end.
    if (line_end == std::string::npos) {
      ADD_FAILURE() << "event without request-id: " << text.substr(pos);
      break;
    }
    std::string head = text.substr(pos, field - pos);
    // The first space ends the level and the second ends the caller; everything after it is the
    // message, including its own spaces and line breaks.
    size_t level_end = head.find(' ');
    size_t caller_end = head.find(' ', level_end + 1);
    out.push_back({head.substr(0, level_end), head.substr(caller_end + 1),
                   text.substr(field + marker.size(), line_end - field - marker.size())});
    pos = line_end + 1;
  }
  return out;
}

// Removes colour sequences such as "\x1b[38;5;204m" and the reset "\x1b[0m", so highlighted and
// plain output can be compared.
std::string StripEscapes(const std::string& s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), ""); }

// "Got response in 1.5ms:\n…" → {"1.5ms", "…"}
std::pair<std::string, std::string> SplitResponseMessage(const std::string& message) {
  const std::string head = "Got response in ";
  // The first colon followed by a line break ends the duration. Colons in the header lines come
  // later and do not disturb the split.
  size_t colon = message.find(":\n");
  if (!message.starts_with(head) || colon == std::string::npos) {
    ADD_FAILURE() << "not a response log: " << message;
    return {};
  }
  return {message.substr(head.size(), colon - head.size()), message.substr(colon + 2)};
}

// Each test gets its own server, client, settings and log. Nothing is installed until Install() is
// called, which lets a test choose verbosity and colour first.
class MiddlewareTest : public ::testing::Test {
 protected:
  // Call it once per test: every call adds the handlers again, and a second one would log each
  // exchange twice.
  void Install(bool verbose, bool color) {
    config_.Set("app-name", "norvane");
    config_.Set("verbose", verbose);
    // The logger always lets debug events through here, so the "verbose" setting alone decides
    // whether something is logged.
    logger_.SetLevel(output::Level::Debug);
    UserAgentMiddleware(client_, config_, "1.13.0");
    LogMiddleware(client_, logger_, config_, color);
  }

  // A failed exchange is recorded as a test failure and an empty response is returned, so the
  // caller can go on without dereferencing an error.
  http::Response Send(http::Request req) {
    auto resp = client_.Do(req);
    EXPECT_TRUE(resp) << resp.error().text();
    return resp ? *resp : http::Response{};
  }

  // Builds a JSON request with a body. Tests needing another method change it afterwards, as the
  // POST case below does.
  http::Request Put(std::string path, std::string body) {
    http::Request req;
    req.method = "PUT";
    req.url = server_.base_url() + path;
    req.headers.Set("Content-Type", "application/json");
    req.body = std::move(body);
    req.has_body = true;
    return req;
  }

  standin::Server server_;
  http::Client client_;
  config::Store config_;
  // The log chain: the logger writes to the sink, whose console writer prints into err_. Each
  // member points at the one before it, so this order of declaration has to stay.
  io::StringWriter err_;
  output::ConsoleSink sink_{output::ConsoleWriter{&err_, true}};
  output::Logger logger_{&sink_};
};

TEST_F(MiddlewareTest, UserAgentAndCapabilitiesReplaceTheCallersValues) {
  Install(false, false);
  server_.On("GET", "/v1/x", standin::Answer{200, "application/json", "{}", {}});
  http::Request req;
  req.url = server_.base_url() + "/v1/x";
  // The same header in two spellings, to show that setting the value replaces both and does not
  // add a third.
  req.headers.Add("User-Agent", "curl/8.0");
  req.headers.Add("user-agent", "second");
  req.headers.Add("X-Norvane-Client-Capabilities", "none");
  Send(req);
  config_.Set("app-name", "acme");  // read on every request
  // The second request starts without headers, so whatever the server receives for these two names
  // comes from the middleware.
  req.headers.clear();
  Send(req);

  auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].headers.count("user-agent"), 1u);
  EXPECT_EQ(got[0].header("User-Agent"), "norvane-cli-1.13.0");
  EXPECT_EQ(got[0].headers.count("x-norvane-client-capabilities"), 1u);
  EXPECT_EQ(got[0].header("X-Norvane-Client-Capabilities"), "dataplane-v2");
  EXPECT_EQ(got[1].header("User-Agent"), "acme-cli-1.13.0");
  EXPECT_EQ(got[1].header("X-Norvane-Client-Capabilities"), "dataplane-v2");
}

TEST_F(MiddlewareTest, WithoutVerboseNothingIsLoggedAndTheExchangeIsUnchanged) {
  // Colour is switched on while verbose is off, to show that colour alone produces no output.
  Install(false, true);
  const std::string body = R"({"password":"hunter2","name":"n"})";
  server_.On("PUT", "/v1/users/1", standin::Answer{200, "application/json", R"({"clientSecret":"s"})", {}});
  http::Response resp = Send(Put("/v1/users/1", body));

  EXPECT_EQ(err_.text(), "");
  ASSERT_EQ(server_.requests().size(), 1u);
  // Hiding applies to logged text only; the server and the caller both get the real secrets.
  EXPECT_EQ(server_.requests()[0].body, body);
  EXPECT_EQ(resp.body, R"({"clientSecret":"s"})");
}

TEST_F(MiddlewareTest, RequestIdsDifferBetweenExchangesAndMatchWithinOne) {
  Install(true, false);
  server_.On("GET", "/v1/a", standin::Answer{200, "application/json", "{}", {}});
  // A later request middleware (authorisation) logs through the exchange's logger.
  std::vector<std::string> seen_by_later;
  // Added after Install(), so it relies on the exchange's logger being in the context already. The
  // error return would make Send() report a failure if it were not.
  client_.UseRequest([](http::Request&, http::Context& ctx) -> Status {
    const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
    if (log == nullptr) return Fail("no request logger in the context");
    log->Debug().Msg("authorising\n");
    return {};
  });
  http::Request req;
  req.url = server_.base_url() + "/v1/a";
  Send(req);
  Send(req);

  auto events = Events(err_.text());
  // Two exchanges with three events each: the later middleware, the request and the response.
  ASSERT_EQ(events.size(), 6u) << err_.text();
  // One to 16 lower-case digits without a leading zero, since the id is printed unpadded.
  const std::regex hex("[1-9a-f][0-9a-f]{0,15}");
  for (int exchange = 0; exchange < 2; ++exchange) {
    SCOPED_TRACE(exchange);
    // Points at the first of the three events of an exchange: index 0 for the first and 3 for the
    // second.
    const LogEvent* e = &events[exchange * 3];
    EXPECT_EQ(e[0].message, "authorising\n");
    EXPECT_TRUE(e[1].message.starts_with("Making request:\n"));
    EXPECT_TRUE(e[2].message.starts_with("Got response in "));
    EXPECT_TRUE(std::regex_match(e[0].request_id, hex)) << e[0].request_id;
    EXPECT_EQ(e[1].request_id, e[0].request_id);
    EXPECT_EQ(e[2].request_id, e[0].request_id);
  }
  EXPECT_NE(events[0].request_id, events[3].request_id);
}

TEST_F(MiddlewareTest, VerboseLogsRequestAndResponse) {
  struct Case {
    const char* name;
    http::Request req;
    standin::Answer answer;
    // Only the parts that can be predicted are stored. The first request line contains the
    // server's address, and the response block contains headers the server adds itself, so both
    // are checked separately.
    std::string want_request;     // after the URL's line
    std::string want_response_end;  // the end of the response block, after its headers
  };
  http::Request get;
  get.url = server_.base_url() + "/v1/clusters?limit=2";
  get.headers.Set("Authorization", "Bearer tok-123");
  http::Request put = Put("/v1/users/7", R"({"name":"a","nested":{"list":[{"clientSecret":"s1"}]},"PASSWORD":"p"})");
  http::Request post = Put("/v1/roadmap", R"({"title":"t"})");
  post.method = "POST";

  // A body is preceded by two empty prefixed lines, one added by the log middleware and one by
  // getBody(). Secrets are matched by member name at any depth and in any case, as "clientSecret"
  // inside a list and "PASSWORD" show.
  const Case cases[] = {
      {"GET: request line and headers only, authorization hidden", get,
       standin::Answer{200, "application/json", "{\n  \"id\": \"c1\",\n  \"tier\": \"pro\"\n}\n", {}},
       "  ╎ Authorization: **HIDDEN**\n"
       "  ╎ User-Agent: norvane-cli-1.13.0\n"
       "  ╎ X-Norvane-Client-Capabilities: dataplane-v2\n",
       "  ╎ \n  ╎ \n  ╎ {\n  ╎   \"id\": \"c1\",\n  ╎   \"tier\": \"pro\"\n  ╎ }\n"},
      {"PUT: body after a blank line, secrets hidden at any depth", put,
       standin::Answer{200, "application/json", "{\n  \"name\": \"a\",\n  \"password\": \"p\"\n}", {}},
       "  ╎ Content-Type: application/json\n"
       "  ╎ User-Agent: norvane-cli-1.13.0\n"
       "  ╎ X-Norvane-Client-Capabilities: dataplane-v2\n"
       "  ╎ \n  ╎ \n"
       "  ╎ {\"name\":\"a\",\"nested\":{\"list\":[{\"clientSecret\":\"**HIDDEN**\"}]},\"PASSWORD\":\"**HIDDEN**\"}\n",
       "  ╎ \n  ╎ \n  ╎ {\n  ╎   \"name\": \"a\",\n  ╎   \"password\": \"**HIDDEN**\"\n  ╎ }\n"},
      {"POST answered without a body", post, standin::Answer{204, "", "", {}},
       "  ╎ Content-Type: application/json\n"
       "  ╎ User-Agent: norvane-cli-1.13.0\n"
       "  ╎ X-Norvane-Client-Capabilities: dataplane-v2\n"
       "  ╎ \n  ╎ \n  ╎ {\"title\":\"t\"}\n",
       ""},
  };
  // Installed once before the loop, because the same client serves all cases.
  Install(true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so exactly two events are expected every time.
    err_.clear();
    http::Request req = c.req;
    // The server is told the bare path: "/v1/clusters?limit=2" is registered as "/v1/clusters".
    // The log must still show the full URL with its query.
    std::string path = req.url.substr(server_.base_url().size());
    path = path.substr(0, path.find('?'));
    server_.On(req.method, path, c.answer);
    http::Response resp = Send(req);

    // The exchange itself carries the real values.
    EXPECT_EQ(server_.requests().back().body, c.req.body);
    EXPECT_EQ(resp.body, c.answer.body);

    auto events = Events(err_.text());
    ASSERT_EQ(events.size(), 2u) << err_.text();
    EXPECT_EQ(events[0].level, "DEBUG");
    EXPECT_EQ(events[0].message,
              "Making request:\n  ╎ " + req.method + " " + req.url + " HTTP/1.1\n" + c.want_request);

    auto [elapsed, block] = SplitResponseMessage(events[1].message);
    // Only the form of the duration can be checked: digits, an optional fraction and a unit from
    // ns to s.
    EXPECT_TRUE(std::regex_match(elapsed, std::regex("[0-9]+(\\.[0-9]+)?(ns|µs|ms|s)"))) << elapsed;
    std::string status = c.answer.status == 200 ? "200 OK" : "204 No Content";
    EXPECT_TRUE(block.starts_with("  ╎ HTTP/1.1 " + status + "\n")) << block;
    // The answer with status 204 has no content type, so there is no such header line to look for.
    if (!c.answer.content_type.empty()) {
      EXPECT_NE(block.find("\n  ╎ Content-Type: " + c.answer.content_type + "\n"), std::string::npos) << block;
    }
    EXPECT_TRUE(block.ends_with(c.want_response_end)) << block;
    if (c.want_response_end.empty()) {  // headers and then nothing: no trailing empty lines
      EXPECT_FALSE(block.ends_with("  ╎ \n")) << block;
    }
    // Visits the start of each line. The prefix is 6 bytes: two spaces, a bar of three bytes in
    // UTF-8 and a space. The loop ends because the block ends in a line break, which puts `at` at
    // the block's size.
    size_t lines = 0;
    for (size_t at = 0; at < block.size(); at = block.find('\n', at) + 1, ++lines)
      EXPECT_EQ(block.compare(at, 6, "  ╎ "), 0) << block.substr(at);
    // At least the status line and two headers, so the check above cannot pass on a nearly empty
    // block.
    EXPECT_GT(lines, 2u);
  }
}

TEST_F(MiddlewareTest, ColourHighlightsWithoutChangingTheText) {
  const std::string answer = "{\n  \"id\": 1\n}\n";
  // Indexed by colour, plain at 0 and coloured at 1. Each holds the request message first and the
  // response message second.
  std::vector<std::string> messages[2];
  for (bool color : {false, true}) {
    SCOPED_TRACE(color);
    // A new client and log for each round, so the handlers of the plain round do not also run in
    // the coloured one.
    http::Client client;
    io::StringWriter err;
    output::ConsoleSink sink{output::ConsoleWriter{&err, true}};
    output::Logger logger{&sink};
    config_.Set("app-name", "norvane");
    config_.Set("verbose", true);
    LogMiddleware(client, logger, config_, color);
    server_.On("PUT", "/v1/c", standin::Answer{200, "application/json", answer, {}});
    http::Request req = Put("/v1/c", R"({"a":[1,true]})");
    ASSERT_TRUE(client.Do(req));

    auto events = Events(err.text());
    ASSERT_EQ(events.size(), 2u) << err.text();
    for (const auto& e : events) {
      // Escape sequences must appear exactly when colour is asked for, in the request and in the
      // response alike.
      EXPECT_EQ(e.message.find('\x1b') != std::string::npos, color) << e.message;
      // Highlighting never colours the prefix, and no block ends in an empty line.
      std::string plain = StripEscapes(e.message);
      EXPECT_FALSE(plain.ends_with("  ╎ \n")) << e.message;
      messages[color].push_back(plain);
    }
    if (color) {
      // The escape stands directly after the prefix, which shows that lines are indented after
      // highlighting.
      EXPECT_NE(events[0].message.find("\n  ╎ \x1b["), std::string::npos) << events[0].message;
    }
  }
  // Without the escapes the request messages must be equal to the last character, so highlighting
  // may only add colour and never change, drop or reorder text.
  EXPECT_EQ(messages[1][0], messages[0][0]);
  // The elapsed time differs; the blocks do not.
  EXPECT_EQ(SplitResponseMessage(messages[1][1]).second, SplitResponseMessage(messages[0][1]).second);
}

// Trailing line breaks go and one is put back, while empty lines in the middle stay. An empty text
// still gives one prefixed line, and a carriage return is kept because lines split at "\n" alone.
TEST(Indent, PrefixesEveryLineAndTrimsTheEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"a", "  ╎ a\n"},
      {"a\nb\n", "  ╎ a\n  ╎ b\n"},
      {"a\n\nb\n\n\n", "  ╎ a\n  ╎ \n  ╎ b\n"},
      {"", "  ╎ \n"},
      {"\n", "  ╎ \n"},
      {"\x1b[38;5;204mGET\x1b[0m\n\x1b[0m", "  ╎ \x1b[38;5;204mGET\x1b[0m\n"},  // reset, then line breaks
      {"a\n\x1b[0m\n", "  ╎ a\n  ╎ \x1b[0m\n"},  // a reset before the last line break stays
      {"a\r\nb", "  ╎ a\r\n  ╎ b\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(indent(in), want) << in;
}

// The line breaks are added whatever the body ends with, so "a\n" ends in two. In the log they do
// no harm, since indent() trims them.
TEST(GetBody, WrapsNonEmptyBodiesInLineBreaks) {
  EXPECT_EQ(getBody(""), "");
  EXPECT_EQ(getBody("{}"), "\n{}\n");
  EXPECT_EQ(getBody("a\n"), "\na\n\n");
}

}  // namespace
}  // namespace nv::api
