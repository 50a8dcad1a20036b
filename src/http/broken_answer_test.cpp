// Answers that break off, are not HTTP, cost without bound or never come: each
// against a loopback server that misbehaves in exactly that way, and each read
// the way the user gets it (kind, exit code, message).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "errors/classify.hpp"
#include "http/client.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"

namespace nv::http {
namespace {

using standin::RawServer;

// RunExchange fills exactly one of response and error, so a test asserts which one it got before
// it dereferences either. Text streamed after an assertion is evaluated only when that assertion
// fails, so `out.response->status` behind ASSERT_FALSE(out.response) reads a value that is there.
struct Outcome {
  std::optional<Response> response;
  std::optional<Error> error;
  CLIError rec;  // what the user is told; empty (Internal, no message) for a success
};

// One exchange as a command runs it: the client, then classification of the
// transport error or of the answer.
Outcome RunExchange(const std::string& url, ClientOptions options = {}) {
  Client client(std::move(options));
  Request r;
  r.url = url;
  Outcome out;
  auto resp = client.Do(r);
  std::optional<Error> classified;
  if (resp) {
    out.response = *resp;
    HttpAnswer answer = AnswerOf(*resp);
    // Classification gets either the answer or the transport error. A nullopt result leaves rec at
    // its default.
    classified = Classify("DescribeClusters", &answer, std::nullopt, "norvane");
  } else {
    out.error = resp.error();
    classified = Classify("DescribeClusters", nullptr, resp.error(), "norvane");
  }
  if (classified) out.rec = *classified->Find<CLIError>();
  return out;
}

std::string Host(const RawServer& s) { return "127.0.0.1:" + std::to_string(s.port()); }

TEST(BrokenAnswer, AStatusLineWithoutTheEndOfItsHeaderBlockIsNoAnswer) {
  // Whatever the status line says, a command must not take it for an outcome.
  for (std::string status : {"200 OK", "204 No Content", "404 Not Found"}) {
    SCOPED_TRACE(status);
    // The reply stops within its first header line, before the blank line that ends the block. The
    // status line is complete, which is what could tempt a client to report 204 as success or 404
    // as "not found".
    RawServer server("HTTP/1.1 " + status + "\r\nContent-Type: applic");
    Outcome out = RunExchange(server.base_url() + "/v1/clusters/c-1");
    ASSERT_FALSE(out.response) << "status " << out.response->status;
    EXPECT_NE(out.error->FindTag(ErrTag::Protocol), nullptr) << out.error->text();
    EXPECT_EQ(out.rec.Kind, ErrKind::Protocol);
    EXPECT_EQ(out.rec.ExitCode(), 76);
    EXPECT_EQ(out.rec.Message, "the API server at " + Host(server) +
                                   " sent an incomplete response: the connection closed inside the header block");
  }
}

TEST(BrokenAnswer, ASuccessWhoseBodyBreaksOffIsAProtocolError) {
  // The counts are of decoded body bytes that arrived. `{"id":` is 6 bytes, so 100 - 6 = 94 are
  // outstanding. The chunked rows deliver one chunk of 5, then either a size line "zz" that is not
  // hexadecimal or no final chunk at all. The last row is complete on the wire (9 of 9 bytes) but
  // yields nothing when decoded.
  struct Case {
    std::string name, reply, words;
  } cases[] = {
      {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":",
       "the body broke off after 6 bytes: unexpected EOF (transfer closed with 94 bytes remaining to read)"},
      {"broken chunking", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"id\"\r\nzz\r\n",
       "the body broke off after 5 bytes: malformed HTTP response (Illegal or missing hexadecimal sequence in "
       "chunked-encoding)"},
      {"chunks that stop", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"id\"\r\n",
       "the body broke off after 5 bytes: "},
      {"gzip that is not", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
       "the body broke off after 0 bytes: malformed HTTP response ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply);
    Outcome out = RunExchange(server.base_url() + "/v1/clusters");
    ASSERT_FALSE(out.response);
    // The connection worked and the server answered, so a Network tag would blame the wrong side
    // and change the kind.
    EXPECT_EQ(out.error->FindTag(ErrTag::Network), nullptr) << out.error->text();
    EXPECT_EQ(out.rec.Kind, ErrKind::Protocol);
    EXPECT_EQ(out.rec.ExitCode(), 76);
    std::string head = "the API server at " + Host(server) + " sent an incomplete response: ";
    // A prefix match, because two rows stop where the wording of the underlying library begins.
    EXPECT_TRUE(out.rec.Message.starts_with(head + c.words)) << out.rec.Message;
  }
}

TEST(BrokenAnswer, AnErrorAnswerThatBreaksOffKeepsItsStatusAndSaysWhatArrived) {
  // The same break-off as for a success, but here the status decides kind and exit code. The body
  // "database unavail" is 16 bytes of the declared 200, hence the 184 remaining in the expected
  // message.
  struct Case {
    int status;
    ErrKind kind;
    int exit;
  } cases[] = {{500, ErrKind::Server, 75}, {404, ErrKind::NotFound, 66}, {401, ErrKind::Auth, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    RawServer server("HTTP/1.1 " + std::to_string(c.status) +
                     " Whatever\r\nContent-Length: 200\r\nX-Request-Id: r-7\r\n\r\ndatabase unavail");
    Outcome out = RunExchange(server.base_url() + "/v1/clusters");
    ASSERT_TRUE(out.response) << out.error->text();
    // The part that arrived is kept as the body. That it is cut short is told by the message, not
    // by an error from Do.
    EXPECT_EQ(out.response->body, "database unavail");
    EXPECT_EQ(out.rec.Kind, c.kind);
    EXPECT_EQ(out.rec.ExitCode(), c.exit);
    EXPECT_EQ(out.rec.RequestID, "r-7");
    EXPECT_EQ(out.rec.Message, "the server responded with HTTP " + std::to_string(c.status) +
                                   ": database unavail (the body broke off after 16 bytes: unexpected EOF "
                                   "(transfer closed with 184 bytes remaining to read))");
  }
}

TEST(BrokenAnswer, AnAnswerThatIsNotHttpSaysSo) {
  for (std::string reply : {"SSH-2.0-OpenSSH_9.2p1\r\n", "220 ftp.example.com ready\r\n"}) {
    SCOPED_TRACE(reply);
    RawServer server(reply);
    Outcome out = RunExchange(server.base_url() + "/v1/clusters");
    ASSERT_FALSE(out.response);
    EXPECT_EQ(out.rec.Kind, ErrKind::Protocol);
    EXPECT_EQ(out.rec.ExitCode(), 76);
    EXPECT_EQ(out.rec.Message, "the API server at " + Host(server) + " answered with something other than HTTP");
    // libcurl reports a reply without an HTTP status line under the same code as a URL scheme it
    // does not support. The two have to be told apart, or the user would be sent looking for a
    // mistake in the URL.
    EXPECT_EQ(out.rec.headline().find("unsupported protocol scheme"), std::string::npos);
  }
}

std::string Gzip(const std::string& plain) {
  z_stream z{};
  // Window bits of 15 ask for the largest window, and adding 16 selects the gzip wrapper instead
  // of the zlib one, which is what Content-Encoding: gzip promises.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // Asked after deflateInit2, so the bound takes these settings into account. A buffer of this
  // size lets one deflate call with Z_FINISH take the whole input.
  std::string out(deflateBound(&z, plain.size()), '\0');
  // zlib declares next_in without const by default, though deflate does not write through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from the upper bound to the bytes really produced. Leftover zeros would
  // otherwise be sent and counted in Content-Length.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `extra` must be whole header lines, each with its own CRLF, since the next CRLF closes the
// block. Content-Length counts the body as sent, so for a gzip reply it is the compressed size.
std::string Reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extra + "\r\n" + body;
}

TEST(AnswerLimits, ASuccessLargerThanTheLimitStopsAsItIsDecoded) {
  ClientOptions small;
  // The limit is 1 MiB against a body of 4 MiB. The plain reply already announces its size in
  // Content-Length, while the gzip one announces under 64 KiB and passes the limit only in
  // decoding.
  small.max_body = 1 << 20;
  std::string big(4 << 20, 'a');
  std::string bomb = Gzip(big);
  ASSERT_LT(bomb.size(), 64u << 10);  // small on the wire: only the decoded size can tell
  struct Case {
    std::string name, reply;
  } cases[] = {
      {"plain", Reply(200, big)},
      {"gzip", Reply(200, bomb, "Content-Encoding: gzip\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply);
    Outcome out = RunExchange(server.base_url() + "/v1/clusters", small);
    ASSERT_FALSE(out.response);
    EXPECT_EQ(out.rec.Kind, ErrKind::Protocol);
    EXPECT_EQ(out.rec.ExitCode(), 76);
    EXPECT_EQ(out.rec.Message,
              "the API server at " + Host(server) + " sent a response body larger than 1 MiB (max-response-size)");
  }
  // Exactly at the limit is within it.
  RawServer exact(Reply(200, Gzip(std::string(1 << 20, 'b')), "Content-Encoding: gzip\r\n"));
  // The limit is inclusive: a decoded body of exactly 1048576 bytes must pass, so the client may
  // object only to the byte after it.
  Outcome out = RunExchange(exact.base_url() + "/", small);
  ASSERT_TRUE(out.response) << out.error->text();
  EXPECT_EQ(out.response->body.size(), size_t{1} << 20);
}

// Collects what a download hands over.
struct Collected final : io::Writer {
  // Appending copies the chunk, so the collected text does not depend on how long the view stays
  // valid.
  void Write(std::string_view chunk) override { text.append(chunk); }
  std::string text;
};

TEST(AnswerLimits, ARequestsOwnLimitStopsABodyThatNeverEndsAndTheSinkGetsItsPart) {
  // With neither Content-Length nor chunked encoding the body lasts until the connection closes,
  // so nothing in the headers tells the client when to stop.
  RawServer endless("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", RawServer::After::Endless);
  Client client;
  Collected sink;
  Request r;
  r.url = endless.base_url() + "/download";
  r.body_sink = &sink;
  // Lower than the client's default of 512 MiB, so this is the limit that applies.
  r.max_body = uint64_t{3} << 20;
  auto resp = client.Do(r);
  ASSERT_FALSE(resp);
  auto classified = Classify("Download", nullptr, resp.error(), "norvane");
  // No "(max-response-size)" follows here, unlike for the client's own limit: that setting would
  // not lift a limit the request set itself.
  EXPECT_EQ(classified->Find<CLIError>()->Message,
            "the API server at " + Host(endless) + " sent a response body larger than 3 MiB");
  // The sink holds exactly 3 MiB although the exchange failed. The chunk that crosses the limit is
  // therefore handed over up to the limit, neither whole nor dropped.
  EXPECT_EQ(sink.text, std::string(size_t{3} << 20, '\0'));
  // The client's own limit (512 MiB) was never reached: what the socket buffers held besides.
  EXPECT_LT(endless.bytes_sent(), uint64_t{64} << 20);
}

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro, Clang through __has_feature. The Clang test is
// nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Reads the VmRSS line of Linux's /proc, which counts in units of 1024 bytes: from "VmRSS:   2048
// kB", substr(6) drops the label, stoull skips the blanks and stops at " kB", and the shift gives
// 2097152. Without such a line the result is 0, which makes the caller's check stricter, as the
// child's whole peak then counts.
uint64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) << 10;
  return 0;
}

TEST(AnswerLimits, ABodyThatNeverEndsIsHeldOnceUpToTheLimitNotTwice) {
  if (kThreadSanitizer) GTEST_SKIP() << "the thread sanitizer's shadow memory grows with every byte touched";
  constexpr uint64_t kLimit = uint64_t{128} << 20;
  RawServer endless("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", RawServer::After::Endless);
  // In a child, whose peak resident memory the kernel reports when it ends.
  uint64_t before = ResidentBytes();
  // fork copies only the calling thread, so the server stays with the parent and the child merely
  // connects to it. The child begins with the parent's memory, hence the measurement just before.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code alone and leaves by _exit, which runs neither
  // destructors nor exit handlers. Otherwise it would tear down its copies of the server and of
  // the test run.
  if (child == 0) {
    ClientOptions options;
    options.max_body = kLimit;
    Client client(options);
    Request r;
    r.url = endless.base_url() + "/mcp";
    auto resp = client.Do(r);
    ::_exit(!resp && resp.error().text().find("128 MiB") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the exchange did not fail at the limit";
  // Linux gives ru_maxrss in KiB, and the shift turns it into bytes.
  uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) << 10;
  // std::min keeps the unsigned subtraction from wrapping when the peak is below the earlier
  // reading. The bound is 128 + 64 = 192 MiB: one copy of the body fits with room for growth, two
  // copies (256 MiB) do not.
  EXPECT_LT(peak - std::min(peak, before), kLimit + kLimit / 2) << "peak " << (peak >> 20) << " MiB";
}

TEST(AnswerLimits, AnErrorAnswerIsReadOnlyAsFarAsItsMessageGoes) {
  // The 400 x's reach past the 300 characters a summary shows, and 8 MiB of blanks put the closing
  // quote far beyond the 64 KiB that are read. What is kept is therefore not valid JSON.
  std::string huge = "{\"message\": \"" + std::string(400, 'x') + std::string(8 << 20, ' ') + "\"}";
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    RawServer server(gzip ? Reply(500, Gzip(huge), "Content-Encoding: gzip\r\n") : Reply(500, huge));
    Outcome out = RunExchange(server.base_url() + "/v1/clusters");
    ASSERT_TRUE(out.response) << out.error->text();
    // The cap counts decoded bytes, so the plain and the gzip reply both leave exactly 65536. The
    // 13 in the expected message is the length of `{"message": "`, which takes its share of the
    // 300 characters.
    EXPECT_EQ(out.response->body.size(), kMaxErrorBody);
    EXPECT_EQ(out.rec.Kind, ErrKind::Server);
    EXPECT_EQ(out.rec.ExitCode(), 75);
    // Cut JSON is no error body: its words are summarised, as any plain body's.
    EXPECT_EQ(out.rec.Message, "the server responded with HTTP 500: {\"message\": \"" + std::string(300 - 13, 'x') +
                                   "… (only the first 64 KiB of the body were read)");
  }
}

TEST(Stall, AServerThatGoesSilentEndsTheExchangeNamingIt) {
  // One row for each place where silence can begin: before the first byte, inside the header block
  // and inside the body. The server name varies to show that the message takes it from the
  // options.
  struct Case {
    std::string name, reply, server_name;
  } cases[] = {
      {"no headers", "", "API server"},
      {"half a header block", "HTTP/1.1 200 OK\r\nContent-", "auth server"},
      {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"", "API server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply, RawServer::After::HoldOpen);
    ClientOptions options;
    options.server = c.server_name;
    options.stall_timeout = std::chrono::milliseconds(200);
    Outcome out = RunExchange(server.base_url() + "/oauth/token", options);
    ASSERT_FALSE(out.response);
    EXPECT_NE(out.error->FindTag(ErrTag::Timeout), nullptr) << out.error->text();
    EXPECT_EQ(out.rec.Kind, ErrKind::Network);
    EXPECT_EQ(out.rec.ExitCode(), 75);
    EXPECT_EQ(out.rec.Message,
              "the " + c.server_name + " at " + Host(server) + " sent nothing for 200ms (stall-timeout)");
  }
}

TEST(Stall, AHeaderBlockThatTricklesInHasTheStallLimitAsAWhole) {
  // A line every 20 ms never goes quiet for the limit, yet does not end within it either.
  std::string reply = "HTTP/1.1 200 OK\r\n";
  // 1000 lines at 20 ms apiece take about 20 s, far beyond the limit of 1 s, while each gap is a
  // fiftieth of it. A timer restarted by every byte would not fire.
  for (int i = 0; i < 1000; ++i) reply += "X-Pad-" + std::to_string(i) + ": a\r\n";
  RawServer server(reply, RawServer::After::HoldOpen, std::chrono::milliseconds(20));
  ClientOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  Outcome out = RunExchange(server.base_url() + "/v1/clusters", options);
  ASSERT_FALSE(out.response);
  EXPECT_NE(out.error->FindTag(ErrTag::Timeout), nullptr) << out.error->text();
  EXPECT_EQ(out.rec.ExitCode(), 75);
  EXPECT_EQ(out.rec.Message, "the API server at " + Host(server) +
                                 " did not finish its response headers within 1s (stall-timeout)");
}

TEST(Stall, AHandshakeThatNeverCompletesIsAConnectTimeout) {
  // Accepts the connection, then says nothing: TLS never gets past the client's hello.
  RawServer server("", RawServer::After::HoldOpen);
  ClientOptions options;
  options.server = "auth server";
  // The handshake counts as part of connecting. The stall limit stays at its default of 120 s, so
  // the 300 ms end the exchange and are what the message has to name.
  options.connect_timeout = std::chrono::milliseconds(300);
  // Built by hand to get an https URL for a server that speaks no TLS.
  Outcome out = RunExchange("https://127.0.0.1:" + std::to_string(server.port()) + "/oauth/token", options);
  ASSERT_FALSE(out.response);
  EXPECT_NE(out.error->FindTag(ErrTag::Timeout), nullptr) << out.error->text();
  EXPECT_EQ(out.rec.Kind, ErrKind::Network);
  EXPECT_EQ(out.rec.Message,
            "the auth server at " + Host(server) + " did not accept a connection within 300ms (connect-timeout)");
}

TEST(LimitWords, SizesAndDurationsReadAsTheSettingsAreWritten) {
  EXPECT_EQ(FormatSize(uint64_t{512} << 20), "512 MiB");
  EXPECT_EQ(FormatSize(64 << 10), "64 KiB");
  // 1536 is no whole number of KiB, so it stays in bytes instead of being rounded to "1.5 KiB" or
  // "2 KiB".
  EXPECT_EQ(FormatSize(1536), "1536 B");
  EXPECT_EQ(FormatSize(uint64_t{3} << 30), "3 GiB");
  EXPECT_EQ(FormatDuration(std::chrono::seconds(120)), "2m0s");
  EXPECT_EQ(FormatDuration(std::chrono::seconds(30)), "30s");
  EXPECT_EQ(FormatDuration(std::chrono::milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(std::chrono::milliseconds(250)), "250ms");
  // The zero minutes between hours and seconds are kept.
  EXPECT_EQ(FormatDuration(std::chrono::hours(1) + std::chrono::seconds(5)), "1h0m5s");
}

}  // namespace
}  // namespace nv::http
