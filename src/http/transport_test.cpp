/*
 * Exercises failed and successful transfers from end to end, against local servers that refuse,
 * stall, send nothing or use a private certificate authority. Most client tests follow one failure
 * through two layers: the error text and tags that the transport produces, then the kind, message
 * and exit code that Classify makes of them. The CurlLoader tests open libcurl by name and check
 * its two flavours, the environment variables that touch on it, and the moment when the client
 * first loads it. Helpers cover what the tests share: a free port, an expected failure and scoped
 * variables.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <mutex>
#include <sstream>

#include "errors/classify.hpp"
#include "http/client.hpp"
#include "http/curl_exchange.hpp"
#include "http/curl_loader.hpp"
#include "http/transport_error.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace nv::http {
namespace {

// A port on which nothing listens: bound once to learn a free number, then released.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to choose a free one;
  // getsockname then tells which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Gives the caller an Error to look at in either case; an unexpected success is recorded as a
// failure and replaced by a made-up error.
Error DoFailing(Client& client, Request r) {
  auto resp = client.Do(r);
  EXPECT_FALSE(resp) << "status " << (resp ? resp->status : 0);
  return resp ? Error::New("unexpected success") : resp.error();
}

// Hands back the record by value, so the tests hold nothing that belongs to Classify's result.
CLIError Classified(const Error& err) {
  return *Classify("DescribeClusters", nullptr, err, "norvane")->Find<CLIError>();
}

// Follows ECONNREFUSED up the layers: SocketWords gives "connect: connection refused", curl's
// detail follows in brackets, and RequestError puts the method and URL in front. Both tags must
// still be found under the wrapper.
TEST(Transport, RefusedConnectionIsANetworkError) {
  Client client;
  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v1/clusters";
  Error err = DoFailing(client, r);
  EXPECT_TRUE(err.text().starts_with("Get \"" + r.url + "\": connect: connection refused ("))
      << err.text();
  ASSERT_NE(err.FindTag(ErrTag::RequestError), nullptr);
  EXPECT_NE(err.FindTag(ErrTag::Network), nullptr);
  EXPECT_TRUE(isNetworkErr(err));
  CLIError rec = Classified(err);
  EXPECT_EQ(rec.Kind, ErrKind::Network);
  EXPECT_EQ(rec.Message, "could not connect to the API server");
  EXPECT_EQ(rec.ExitCode(), 75);
}

TEST(Transport, AnAnswerSlowerThanTheRequestTimeoutTimesOut) {
  // The handler uses these three by reference, so they are declared before the server and outlive
  // it.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  standin::Server server;
  server.On("GET", "/slow", [&](const standin::Recorded&) {
    std::unique_lock lock(mu);
    // Holds the answer back until the test releases it. The ten seconds are only an upper bound,
    // far above the client's 300 ms, so that a failed test can't hang.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return standin::Answer{200, "text/plain", "late", {}};
  });
  Client client;
  Request r;
  r.url = server.base_url() + "/slow";
  r.timeout = std::chrono::milliseconds(300);
  Error err = DoFailing(client, r);
  {
    std::lock_guard lock(mu);
    // Set under the lock, so the handler can't check the flag and then miss the notification; it
    // is freed now and does not sit out its ten seconds.
    release = true;
  }
  cv.notify_all();
  EXPECT_NE(err.FindTag(ErrTag::Timeout), nullptr) << err.text();
  EXPECT_TRUE(err.text().starts_with("Get \"" + r.url + "\": timeout exceeded (Operation timed out"))
      << err.text();
  CLIError rec = Classified(err);
  EXPECT_EQ(rec.Kind, ErrKind::Network);
  EXPECT_EQ(rec.Message, "the request timed out");
}

TEST(Transport, EmptyAnswersAndTlsFailuresAreNetworkErrors) {
  // This server speaks plain HTTP, so asking it for https breaks the TLS handshake; the raw server
  // below replies with no bytes, which curl reports as an empty reply.
  standin::Server plain;
  standin::RawServer empty("");
  std::string plain_host = "127.0.0.1:" + std::to_string(plain.port());
  struct Case {
    std::string url;
    std::string inner_prefix;
    std::string message_prefix;
  } cases[] = {
      // The cause does not reach the JSON envelope, so the message itself names the server and the reason.
      {"https://" + plain_host + "/", "tls: handshake failure (",
       "TLS with the API server at " + plain_host + " failed: tls: handshake failure ("},
      {empty.base_url() + "/", "EOF (Empty reply from server)", "could not connect to the API server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Client client;
    Request r;
    r.url = c.url;
    Error err = DoFailing(client, r);
    // Steps below the request wrapper, so the prefix is compared without the method and URL.
    const Error* inner = err.FindTag(ErrTag::RequestError)->cause();
    EXPECT_TRUE(inner->text().starts_with(c.inner_prefix)) << inner->text();
    EXPECT_EQ(Classified(err).Kind, ErrKind::Network);
    EXPECT_EQ(Classified(err).ExitCode(), 75);
    EXPECT_TRUE(Classified(err).Message.starts_with(c.message_prefix)) << Classified(err).Message;
  }
}

TEST(Transport, OnlyHttpAndHttpsAreSpoken) {
  for (std::string url : {"ftp://127.0.0.1/x", "file:///etc/hostname"}) {
    SCOPED_TRACE(url);
    Client client;
    Request r;
    r.url = url;
    Error err = DoFailing(client, r);
    EXPECT_TRUE(err.text().starts_with("Get \"" + url + "\": unsupported protocol scheme")) << err.text();
    // An unsupported scheme carries no Network or Timeout tag, so it is classified as Internal and
    // not as a connection problem.
    EXPECT_FALSE(isNetworkErr(err));
    EXPECT_EQ(Classified(err).Kind, ErrKind::Internal);
  }
}

TEST(Transport, HttpsIsVerifiedAgainstTheTrustedAuthorities) {
  standin::Server server(standin::ServerOptions{0, true, nullptr});
  server.On("GET", "/v1/ping", standin::Answer{200, "text/plain", "pong", {}});
  // Guards the test's premise: over plain HTTP, the checks below would say nothing about
  // certificates.
  ASSERT_TRUE(server.base_url().starts_with("https://127.0.0.1:"));
  testing::TempDir dir;
  auto ca = dir.Write("ca.pem", server.ca_pem());

  Client trusting(ClientOptions{ca.string()});
  Request r;
  r.url = server.base_url() + "/v1/ping";
  auto ok = trusting.Do(r);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->body, "pong");

  // The system's authorities know nothing of the stand-in's.
  Client system;
  // The same request that just succeeded; only the set of trusted authorities differs.
  Error err = DoFailing(system, r);
  EXPECT_TRUE(err.text().starts_with("Get \"" + r.url + "\": tls: failed to verify certificate (")) << err.text();
  EXPECT_EQ(Classified(err).Kind, ErrKind::Network);
  EXPECT_TRUE(Classified(err).Message.starts_with("TLS with the API server at 127.0.0.1:" +
                                                  std::to_string(server.port()) +
                                                  " failed: tls: failed to verify certificate ("))
      << Classified(err).Message;

  // The token endpoint's client names its own server.
  Client auth(ClientOptions{.server = "auth server"});
  // The failure is the same as before; the server option changes only how the message names the
  // other side.
  err = DoFailing(auth, r);
  EXPECT_TRUE(Classified(err).Message.starts_with("TLS with the auth server at 127.0.0.1:")) << Classified(err).Message;
}

TEST(Transport, CurlCodesMapToTagsAndGoWords) {
  struct Case {
    CURLcode code;
    int os_errno;
    ErrTag tag;
    std::string text;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, ErrTag::Network,
       "lookup: no such host (Could not resolve host: nohost.invalid)"},
      {CURLE_COULDNT_CONNECT, ETIMEDOUT, ErrTag::Timeout, "connect: connection timed out (Failed to connect)"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, ErrTag::Network, "connect: no route to host (Failed to connect)"},
      {CURLE_RECV_ERROR, ECONNRESET, ErrTag::Network, "read: connection reset by peer (Recv failure)"},
      {CURLE_URL_MALFORMAT, 0, ErrTag::None, "URL rejected: Malformed input to a URL function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The detail is cut out of the expected text to avoid writing it twice: "connect: no route to
    // host (Failed to connect)" gives "Failed to connect". Text without a bracket is itself the
    // detail, as in the malformed URL case.
    std::string detail = c.text.substr(c.text.find('(') == std::string::npos ? 0 : c.text.find('(') + 1);
    if (detail.ends_with(")")) detail.pop_back();
    Error err = TransportError(c.code, detail, c.os_errno);
    EXPECT_EQ(err.tag(), c.tag);
    EXPECT_EQ(err.text(), c.text);
  }
  // The space in the URL must come through unchanged, because the URL is quoted for display and
  // not encoded.
  Error wrapped = RequestError("DELETE", "https://x/v1/a b", Error::New("inner"));
  EXPECT_EQ(wrapped.text(), "Delete \"https://x/v1/a b\": inner");
  EXPECT_EQ(wrapped.tag(), ErrTag::RequestError);
}

// The error names the library that was tried and keeps the dynamic loader's own reason.
TEST(CurlLoader, AMissingLibraryIsAClearError) {
  auto api = OpenCurlLibrary({"libcurl-absent.so.9"});
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().text(),
            "loading libcurl: libcurl-absent.so.9: cannot open shared object file: No such file or directory");
}

// Both of Debian's libcurl flavours, loaded as the client loads them (GnuTLS's implicit
// set-up skipped), still verify and complete an HTTPS exchange; the switch that skips
// the set-up is gone from the environment afterwards, so child processes never see it.
TEST(CurlLoader, BothFlavoursSpeakHttpsAndLeaveTheEnvironmentAlone) {
  standin::Server server(standin::ServerOptions{0, true, nullptr});
  server.On("GET", "/v1/ping", standin::Answer{200, "text/plain", "pong", {}});
  testing::TempDir dir;
  auto ca = dir.Write("ca.pem", server.ca_pem());
  for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
    SCOPED_TRACE(name);
    auto api = OpenCurlLibrary({name});
    ASSERT_TRUE(api) << api.error().text();
    // Checked right after loading and before any other call, so it is the loader itself that must
    // have cleaned up.
    EXPECT_EQ(getenv("GNUTLS_NO_IMPLICIT_INIT"), nullptr);
    // Each flavour is a separate library with its own global state, so each needs its own
    // global_init before easy_init.
    ASSERT_EQ(api->global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* easy = api->easy_init();
    Request r;
    r.url = server.base_url() + "/v1/ping";
    auto got = Exchange(*api, easy, ClientOptions{ca.string()}, r);
    // Released before the assertion, which would leave the function on failure and leak the
    // handle.
    api->easy_cleanup(easy);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->body, "pong");
  }
  // A value the user set is theirs: kept as it was.
  setenv("GNUTLS_NO_IMPLICIT_INIT", "0", 1);
  ASSERT_TRUE(OpenCurlLibrary({"libcurl.so.4"}));
  // The loader must tell its own setting from one that was there before; a value of "0" is left in
  // place, neither overwritten nor removed.
  EXPECT_STREQ(getenv("GNUTLS_NO_IMPLICIT_INIT"), "0");
  // The tests share one process, so a leftover value would reach those that run later.
  unsetenv("GNUTLS_NO_IMPLICIT_INIT");
}

// Scoped environment variables: set for the test, as they were afterwards.
class EnvVar {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // The name is kept as a pointer only, so it must outlive this object, as a string literal does.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    // A variable that was set but empty is put back as empty; only one that did not exist is
    // unset.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// SSL_CERT_FILE and SSL_CERT_DIR say whom to trust, with either of Debian's libcurl
// flavours (OpenSSL needs a directory indexed by hash, GnuTLS does not); verification
// stays on, and the client's own CA file outranks them.
TEST(CurlLoader, TrustComesFromSslCertFileAndSslCertDir) {
  standin::Server server(standin::ServerOptions{0, true, nullptr});
  server.On("GET", "/v1/ping", standin::Answer{200, "text/plain", "pong", {}});
  standin::Server other(standin::ServerOptions{0, true, nullptr});  // another authority
  testing::TempDir dir;
  auto ca = dir.Write("ca.pem", server.ca_pem());
  auto wrong = dir.Write("wrong.pem", other.ca_pem());
  std::filesystem::create_directories(dir.path() / "certs");
  // A file that holds no certificate must not spoil the rest of the directory.
  dir.Write("certs/README", "not a certificate");
  dir.Write("certs/team-ca.crt", server.ca_pem());  // no hash link beside it
  std::string certs = (dir.path() / "certs").string();
  // The two variables add up: a wrong file beside the right directory is still trusted. A ca_file
  // set in the options decides alone, so the last two cases turn out opposite to what the
  // variables would give.
  struct Case {
    std::string name, file, dir, ca_file;
    bool trusted;
  } cases[] = {
      {"SSL_CERT_FILE", ca.string(), "", "", true},
      {"SSL_CERT_DIR", "", certs, "", true},
      {"both, the file of another authority", wrong.string(), certs, "", true},
      {"the file of another authority", wrong.string(), "", "", false},
      {"the client's CA file wins", ca.string(), certs, wrong.string(), false},
      {"the client's CA file wins the other way", wrong.string(), "", ca.string(), true},
  };
  for (const char* flavour : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
    auto api = OpenCurlLibrary({flavour});
    ASSERT_TRUE(api) << api.error().text();
    ASSERT_EQ(api->global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(flavour) + ": " + c.name);
      // Both variables last for one case and are restored at the end of the loop body, so no case
      // sees the values of another.
      EnvVar file("SSL_CERT_FILE", c.file);
      EnvVar certs_dir("SSL_CERT_DIR", c.dir);
      CURL* easy = api->easy_init();
      Request r;
      r.url = server.base_url() + "/v1/ping";
      ClientOptions options;
      options.ca_file = c.ca_file;
      auto got = Exchange(*api, easy, options, r);
      api->easy_cleanup(easy);
      if (c.trusted) {
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->body, "pong");
      } else {
        ASSERT_FALSE(got);
        // The reason matters as much as the failure: a refused connection would also give an
        // error, but would prove nothing about trust.
        EXPECT_TRUE(got.error().text().starts_with("tls: failed to verify certificate")) << got.error().text();
      }
    }
  }
}

// Looks for the library's name among the files mapped into this process, as Linux lists them, so
// it sees a library opened at run time as well.
bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

TEST(CurlLoader, LibcurlIsLoadedOnlyByTheFirstExchange) {
  // A fresh process (the test binary started again for this test alone), so no
  // earlier test has loaded the library yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child runs this test again from its start, so the server and its
  // route have to be set up before EXPECT_EXIT.
  standin::Server server;
  server.On("GET", "/x", standin::Answer{200, "text/plain", "x", {}});
  // The exit code tells which step went wrong: 1 if libcurl was mapped before any request, 2 if
  // the request failed, 3 if the library was still not mapped after it. _Exit ends the child at
  // once, without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        Client client;
        if (CurlMapped()) std::_Exit(1);
        Request r;
        r.url = server.base_url() + "/x";
        if (!client.Do(r)) std::_Exit(2);
        std::_Exit(CurlMapped() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nv::http
