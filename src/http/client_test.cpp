/*
 * Sends requests over loopback and checks both ends: what the server recorded and what Do
 * returned. Tests on the fixture talk to a server with prepared answers. Two others use a raw
 * server, because they depend on the exact bytes of a status line or of a request header. The
 * middleware tests observe the order of phases through a trace that their callbacks write, and the
 * context through values passed from one callback to the next.
 */
#include "http/client.hpp"
#include "errors/classify.hpp"

#include <gtest/gtest.h>

#include <random>

#include "standin/raw_server.hpp"
#include "standin/server.hpp"

namespace nv::http {
namespace {

using standin::Answer;
using standin::Recorded;

// GoogleTest builds a new fixture for each test, so recorded requests, installed middleware and
// the connection do not carry over from one test to another.
class ClientTest : public ::testing::Test {
 protected:
  // The path is appended as it stands, so a test controls the escapes and the query exactly as
  // they go into the URL.
  Request Make(std::string method, std::string path) {
    Request r;
    r.method = std::move(method);
    r.url = server.base_url() + path;
    return r;
  }
  // Uses EXPECT because ASSERT needs a function returning void. After a failure the caller gets an
  // empty Response with status 0, so its own checks fail in turn instead of reading a value that
  // is not there.
  Response DoOk(Request& r) {
    auto resp = client.Do(r);
    EXPECT_TRUE(resp) << resp.error().text();
    return resp ? *resp : Response{};
  }

  standin::Server server;
  Client client;  // declared after the server: closes its connection first
};

TEST_F(ClientTest, RequestsArriveAsSentAndAnswersComeBack) {
  server.On("GET", "/v1/clusters", Answer{200, "application/json", R"([{"id":"c1"}])", {{"X-Request-Id", "r-1"}}});
  // The escaped slash has to reach the server still escaped. Decoded to "/", it would name a
  // different path with one more segment.
  server.On("PUT", "/v1/clusters/c%2F1", Answer{201, "application/yaml", "id: c1\n", {}});

  Request get = Make("GET", "/v1/clusters?limit=5&name=a%20b");
  get.headers.Add("Authorization", "Bearer t0k");
  get.headers.Add("X-Multi", "one");
  get.headers.Add("X-Multi", "two");
  Response r = DoOk(get);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
  EXPECT_EQ(r.protocol, "HTTP/1.1");
  EXPECT_EQ(r.body, R"([{"id":"c1"}])");
  EXPECT_EQ(r.headers.Get("x-request-id"), "r-1");
  EXPECT_EQ(r.headers.Get("Content-Type"), "application/json");

  Request put = Make("PUT", "/v1/clusters/c%2F1");
  put.headers.Set("Content-Type", "application/json");
  put.body = R"({"name":"prod"})";
  put.has_body = true;
  r = DoOk(put);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.reason, "Created");
  EXPECT_EQ(r.body, "id: c1\n");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/clusters");
  EXPECT_EQ(seen[0].query, "limit=5&name=a%20b");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t0k");
  // Both values must arrive as separate header lines in the order they were added, neither merged
  // nor overwritten.
  auto multi = seen[0].headers.equal_range("x-multi");
  ASSERT_EQ(std::distance(multi.first, multi.second), 2);
  EXPECT_EQ(multi.first->second, "one");
  EXPECT_EQ(std::next(multi.first)->second, "two");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].path, "/v1/clusters/c%2F1");
  EXPECT_EQ(seen[1].body, R"({"name":"prod"})");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  // One connection carried both exchanges.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(ClientTest, SendsNoHeadersOfItsOwnMaking) {
  // libcurl would add Accept, Expect: 100-continue and a form content type on its own;
  // Go sends none of them, and servers see exactly what the middleware set.
  server.On("POST", "/big", Answer{204, "", "", {}});
  server.On("POST", "/empty", Answer{204, "", "", {}});
  Request big = Make("POST", "/big");
  // At 2 MiB the body is large enough for libcurl to ask for Expect: 100-continue by itself, so
  // the check for that header below means something.
  big.body = std::string(2 * 1024 * 1024, 'x');
  big.has_body = true;
  EXPECT_EQ(DoOk(big).status, 204);
  // has_body stays false on purpose: a POST sends a body anyway, which shows as the Content-Length
  // of 0 expected at the end.
  Request empty = Make("POST", "/empty");
  EXPECT_EQ(DoOk(empty).reason, "No Content");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const Recorded& r : seen) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.headers.count("accept"), 0u);
    EXPECT_EQ(r.headers.count("expect"), 0u);
    EXPECT_EQ(r.headers.count("content-type"), 0u);
  }
  EXPECT_EQ(seen[0].body.size(), big.body.size());
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
}

TEST_F(ClientTest, CompressedAnswersArriveDecoded) {
  // The stand-in gzips JSON for clients that accept it, as real servers do.
  std::string json = "[" + std::string(5000, ' ') + "1]";
  server.On("GET", "/data", Answer{200, "application/json", json, {}});
  Request r = Make("GET", "/data");
  Response resp = DoOk(r);
  EXPECT_EQ(resp.body, json);
  // The header is dropped along with the encoding. If it stayed, a reader of the response would
  // try to unzip a body that is already plain.
  EXPECT_FALSE(resp.headers.Has("Content-Encoding"));
  EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "gzip");

  // A caller that asks for an encoding itself gets the bytes as sent.
  Request raw = Make("GET", "/data");
  // The value is the same one the client sends by itself. What turns decoding off is that the
  // caller set the header, and then Content-Encoding stays too, since it still describes the body.
  raw.headers.Set("Accept-Encoding", "gzip");
  Response zipped = DoOk(raw);
  EXPECT_EQ(zipped.headers.Get("Content-Encoding"), "gzip");
  EXPECT_NE(zipped.body, json);
}

TEST_F(ClientTest, HeaderValuesThatWouldSplitTheHeaderAreRefused) {
  Request r = Make("GET", "/x");
  // Sent as it is, the CRLF would end the X-Note line and make the rest a header of its own. The
  // request is refused before anything is sent, as the empty list of recorded requests confirms.
  r.headers.Add("X-Note", "a\r\nX-Injected: 1");
  auto resp = client.Do(r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(),
            "Get \"" + r.url + "\": net/http: invalid header field value for \"X-Note\"");
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientReason, ComesFromTheStatusLineElseTheStandardText) {
  // The server's own words win even over the standard "OK". A bare 404 gets the standard text, and
  // 299, which has none, leaves the reason empty.
  struct Case {
    std::string status_line;
    int status;
    std::string reason;
  } cases[] = {
      {"HTTP/1.1 200 Fine Thanks", 200, "Fine Thanks"},
      {"HTTP/1.1 404", 404, "Not Found"},
      {"HTTP/1.0 299", 299, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    standin::RawServer raw(c.status_line + "\r\nContent-Length: 2\r\nx-lower: v\r\nConnection: close\r\n\r\nok");
    Client client;
    Request r;
    r.url = raw.base_url() + "/";
    auto resp = client.Do(r);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->reason, c.reason);
    EXPECT_EQ(resp->body, "ok");
    // Names are kept in Go's canonical form.
    ASSERT_EQ(resp->headers.size(), 3u);
    // The second of the three headers in the order sent, which the client's list keeps:
    // Content-Length, X-Lower, Connection.
    EXPECT_EQ(std::next(resp->headers.begin())->name, "X-Lower");
  }
}

TEST(ClientHeaders, EmptyValuesAreSentAsEmptyHeaders) {
  // (cpp-httplib drops empty headers on arrival, so this looks at the raw request.)
  standin::RawServer raw("HTTP/1.1 204 No Content\r\n\r\n");
  Client client;
  Request r;
  r.url = raw.base_url() + "/";
  r.headers.Add("X-Empty", "");
  ASSERT_TRUE(client.Do(r));
  // The CRLF on both sides of the pattern makes it match a whole line, and the one appended to the
  // request lets it match even if that line is the last. libcurl takes "Name:" without a value as
  // an order to remove the header, so an empty one needs its special form "Name;".
  EXPECT_NE((raw.last_request() + "\r\n").find("\r\nX-Empty:\r\n"), std::string::npos) << raw.last_request();
}

TEST_F(ClientTest, MiddlewareRunsInPhasesAndShapesTheExchange) {
  // Echoing the User-Agent lets the trace show that the value set by middleware really went over
  // the wire.
  server.On("GET", "/v1/me", [](const Recorded& r) {
    return Answer{200, "text/plain", "ua=" + r.header("User-Agent"), {}};
  });
  std::vector<std::string> trace;
  client.UseRequest([&](Request& req, Context& ctx) -> Status {
    trace.push_back("request-1");
    req.headers.Set("User-Agent", "norvane-cli-1.13.0");
    ctx.Set("log", std::string("logger-7"));
    return {};
  });
  client.UseRequest([&](Request& req, Context& ctx) -> Status {
    // Works only because request-1 was installed earlier and has already stored "log". Get returns
    // null for a missing key, and the dereference would then fail.
    trace.push_back("request-2 " + *ctx.Get<std::string>("log"));
    return {};
  });
  client.UseBeforeSend([&](Request& req, Context& ctx) -> Status {
    trace.push_back("before-send " + req.headers.Get("User-Agent"));
    // Stored as an int, and Get matches the exact type, so the response phase has to ask for an
    // int as well.
    ctx.Set("start", 42);
    return {};
  });
  client.UseResponse([&](const Request& req, Response& resp, Context& ctx) -> Status {
    trace.push_back("response " + resp.body + " " + std::to_string(*ctx.Get<int>("start")));
    EXPECT_EQ(ctx.Get<std::string>("start"), nullptr);  // wrong type: absent
    resp.headers.Set("X-Seen", "yes");
    return {};
  });

  Request r = Make("GET", "/v1/me");
  Response resp = DoOk(r);
  EXPECT_EQ(trace, (std::vector<std::string>{"request-1", "request-2 logger-7",
                                             "before-send norvane-cli-1.13.0",
                                             "response ua=norvane-cli-1.13.0 42"}));
  EXPECT_EQ(resp.headers.Get("X-Seen"), "yes");

  // Every exchange starts with a fresh context.
  trace.clear();
  // Asks in the request phase, before before-send stores "start" again, so finding the key would
  // mean the context of the previous exchange had survived. This callback is the third of its
  // phase, hence index 2 in the trace.
  client.UseRequest([&](Request&, Context& ctx) -> Status {
    trace.push_back(ctx.Has("start") ? "stale" : "fresh");
    return {};
  });
  DoOk(r);
  EXPECT_EQ(trace.at(2), "fresh");
}

TEST_F(ClientTest, MiddlewareErrorsEndTheExchange) {
  server.On("GET", "/x", Answer{200, "text/plain", "x", {}});
  Error refused = Error::New("no credentials");
  // Captured by reference, so flipping it moves the failure from the request phase to the response
  // phase on the same client.
  bool failing_phase_is_request = true;
  client.UseRequest([&](Request&, Context&) -> Status {
    if (failing_phase_is_request) return Fail(refused);
    return {};
  });
  client.UseResponse([&](const Request&, Response&, Context&) -> Status { return Fail("reading body: boom"); });

  Request r = Make("GET", "/x");
  auto first = client.Do(r);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "no credentials");  // the middleware's own error, unchanged
  EXPECT_TRUE(server.requests().empty());

  failing_phase_is_request = false;
  auto second = client.Do(r);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "reading body: boom");
  // The count is still one from both calls: the first ended before sending, the second failed only
  // after the server had answered.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The fixed seed gives the same bytes on every run. Random content makes a lost, repeated or
// swapped block visible, which a constant filler would hide.
std::string RandomBytes(size_t n) {
  std::mt19937_64 gen(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

TEST_F(ClientTest, BodySinkTakesSuccessfulBodiesAsTheyArrive) {
  // The odd 3 bytes keep the size from being a multiple of any usual buffer size, so the last
  // chunk is a partial one.
  const std::string big = RandomBytes(8 * 1024 * 1024 + 3);
  server.On("GET", "/download", Answer{200, "application/octet-stream", big, {}});
  server.On("GET", "/missing", Answer{404, "application/json", R"({"code":404,"message":"gone"})", {}});
  server.On("GET", "/moved", Answer{302, "text/plain", "redirect body", {{"Location", "/download"}}});

  // The second path answers 302 with a body of its own. That status is below 400 too, yet the sink
  // must end up with the download alone, so the body of the redirect has to be kept out.
  for (const char* path : {"/download", "/moved"}) {
    SCOPED_TRACE(path);
    io::StringWriter sink;
    Request r = Make("GET", path);
    r.body_sink = &sink;
    Response resp = DoOk(r);
    EXPECT_EQ(resp.status, 200);
    EXPECT_TRUE(resp.body.empty());
    ASSERT_EQ(sink.text().size(), big.size());
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both 8 MiB strings on a
    // mismatch.
    EXPECT_TRUE(sink.text() == big);
  }

  // An error answer is kept for the classifier, never streamed.
  io::StringWriter sink;
  Request r = Make("GET", "/missing");
  // The sink is set, but a 404 bypasses it: the body lands in the response, from where AnswerOf
  // takes status and headers for classification, and no error text ends up in the user's download.
  r.body_sink = &sink;
  Response resp = DoOk(r);
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.body, R"({"code":404,"message":"gone"})");
  EXPECT_EQ(sink.text(), "");
  HttpAnswer answer = AnswerOf(resp);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  EXPECT_EQ(answer.status, 404);
}

}  // namespace
}  // namespace nv::http
