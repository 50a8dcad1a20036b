/*
 * Tests the loopback listener and server over real sockets. The server tests call StartServer,
 * which listens on a kernel-chosen port and records requests in a Served, then send raw bytes and
 * read until the server closes the connection. They call Shutdown before they inspect the recorded
 * requests: it joins the connection threads, so the vector can then be read without its lock.
 */
#include "http/loopback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <vector>

namespace nv::http {
namespace {

using namespace std::chrono_literals;

int Connect(int port, int family = AF_INET) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sockaddr_storage is large enough and suitably aligned for either address family, so one
  // connect call serves both.
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_port = htons(static_cast<uint16_t>(port));
    addr->sin6_addr = in6addr_loopback;
    len = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(static_cast<uint16_t>(port));
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *addr;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0) ADD_FAILURE() << "connect: " << errno;
  return fd;
}

/// Whether this machine has an IPv6 loopback address at all (containers may not).
bool HasIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  // The port stays 0, so the kernel picks a free one and a busy port cannot make the answer wrong.
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// ASSERT_GT returns from the function on failure, which is why this one returns void. send may
// take only part of the bytes, so the rest goes out in further rounds.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "send: " << errno;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  // Ends when the server closes, or on an error; what came before is returned either way.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

/// Sends `request` on a fresh connection and returns everything the server answered.
std::string Exchange(int port, std::string_view request, int family = AF_INET) {
  int fd = Connect(port, family);
  SendAll(fd, request);
  std::string answer = ReadToEnd(fd);
  close(fd);
  return answer;
}

// Handlers run on connection threads, so mu guards the vector while the server runs. A Served must
// outlive its server, whose handler holds a reference to it; the tests declare it first so that it
// is destroyed last.
struct Served {
  std::mutex mu;
  std::vector<ServerRequest> requests;
};

std::unique_ptr<LoopbackServer> StartServer(Served& served, LoopbackServerOptions options = {},
                                            std::function<void(std::optional<Error>)> done = {}) {
  auto listener = Listener::Listen(0);
  EXPECT_TRUE(listener.has_value());
  auto server = std::make_unique<LoopbackServer>(
      std::move(*listener),
      [&served](const ServerRequest& r) {
        std::lock_guard lock(served.mu);
        served.requests.push_back(r);
        return ServerResponse{200, "text/html", "<p>hi</p>"};
      },
      options);
  EXPECT_TRUE(server->Start(std::move(done)).has_value());
  return server;
}

TEST(ListenerTest, BusyPortGivesAddressInUseAsValue) {
  auto first = Listener::Listen(0);
  ASSERT_TRUE(first.has_value());
  // first still holds the port, and SO_REUSEADDR does not let a second listener bind beside it.
  auto second = Listener::Listen(first->port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code, EADDRINUSE);
  EXPECT_EQ(second.error().error.text(),
            "listen tcp 127.0.0.1:" + std::to_string(first->port()) + ": bind: address already in use");
}

TEST(ListenerTest, AnotherProgramOnIPv6LoopbackLeavesIPv4Serving) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
  // Finds a port number that was just free, then gives it up so that its IPv6 side alone can be
  // occupied.
  auto probe = Listener::Listen(0);
  ASSERT_TRUE(probe.has_value());
  int port = probe->port();
  probe->Close();
  int other = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(other, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  addr.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(other, 1), 0);
  auto listener = Listener::Listen(port);
  // other had to stay open through Listen. The port is not 0, so a busy ::1 is accepted without a
  // retry and fd6 is -1.
  close(other);
  ASSERT_TRUE(listener.has_value()) << listener.error().error.text();
  EXPECT_GE(listener->fd(), 0);
  EXPECT_EQ(listener->fd6(), -1);
}

TEST(LoopbackServerTest, AnswersEveryRequestAndClosesTheConnection) {
  Served served;
  auto server = StartServer(served);
  std::string answer = Exchange(server->port(), "GET /?code=abc&iss=x HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // The exact text fixes the header order and the length: "<p>hi</p>" is 9 bytes.
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\nConnection: close\r\n\r\n<p>hi</p>");
  // Any method and path, and bare line feeds, reach the handler too.
  EXPECT_TRUE(Exchange(server->port(), "POST /favicon.ico HTTP/1.0\n\n").starts_with("HTTP/1.1 200 OK\r\n"));
  server->Shutdown();
  ASSERT_EQ(served.requests.size(), 2u);
  EXPECT_EQ(served.requests[0].method, "GET");
  EXPECT_EQ(served.requests[0].target, "/?code=abc&iss=x");
  EXPECT_EQ(served.requests[1].method, "POST");
  EXPECT_EQ(served.requests[1].target, "/favicon.ico");
}

// The login's redirect URI names "localhost", which a browser may resolve to ::1 first.
TEST(LoopbackServerTest, ServesTheSamePortOnBothLoopbackAddresses) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
  Served served;
  auto server = StartServer(served);
  EXPECT_TRUE(Exchange(server->port(), "GET /v4 HTTP/1.1\r\n\r\n", AF_INET).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(Exchange(server->port(), "GET /v6 HTTP/1.1\r\n\r\n", AF_INET6).starts_with("HTTP/1.1 200 OK\r\n"));
  int port = server->port();
  server->Shutdown();
  ASSERT_EQ(served.requests.size(), 2u);
  EXPECT_EQ(served.requests[1].target, "/v6");
  // Both addresses are free again for the next login.
  auto again = Listener::Listen(port);
  ASSERT_TRUE(again.has_value());
  // Shows that Shutdown released ::1 too, as Listen would succeed without it.
  EXPECT_GE(again->fd6(), 0);
}

TEST(LoopbackServerTest, RefusesBadHeadsWithoutCallingTheHandler) {
  Served served;
  auto server = StartServer(served);
  const size_t limit = LoopbackServerOptions{}.max_header_bytes;
  auto head_of_size = [](size_t size) {
    std::string start = "GET / HTTP/1.1\r\nX-Fill: ";
    // The start is 24 bytes and the closing line ends are 4, so a head of 1048576 bytes needs
    // 1048548 fill characters.
    return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
  };
  // The endless head has no line feed, so only the buffer size can stop it. The two 400 cases fail
  // in the request line, one for lack of a second space and one for a version that does not start
  // with "HTTP/1.".
  struct Case {
    std::string name, request, want_status_line;
  } cases[] = {
      {"head at the limit", head_of_size(limit), "HTTP/1.1 200 OK\r\n"},
      {"head one byte over", head_of_size(limit + 1), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"endless head", std::string(limit + 100, 'a'), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"no version", "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"not http", "GET / SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Exchange(server->port(), c.request).starts_with(c.want_status_line));
  }
  server->Shutdown();
  // Only the head at the limit reached the handler.
  EXPECT_EQ(served.requests.size(), 1u);
}

TEST(LoopbackServerTest, SlowClientIsDroppedAtTheReadLimit) {
  Served served;
  auto server = StartServer(served, {.read_timeout = 200ms});
  int fd = Connect(server->port());
  SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes its head
  EXPECT_EQ(ReadToEnd(fd), "");                  // closed unanswered
  close(fd);
  server->Shutdown();
  EXPECT_TRUE(served.requests.empty());
}

TEST(LoopbackServerTest, ShutdownNeitherWaitsForStuckClientsNorKeepsThePort) {
  Served served;
  // Set from done on the acceptor thread; declared before server so that it outlives it.
  std::promise<std::optional<Error>> ended;
  auto server = StartServer(served, {.read_timeout = 60s}, [&ended](std::optional<Error> e) { ended.set_value(e); });
  int port = server->port();
  int idle = Connect(port);  // a browser's speculative connection
  int partial = Connect(port);
  SendAll(partial, "GET / HTTP/1.1\r\nHost: x");  // stalls mid-head
  // Gives the server time to accept both and start waiting for input; otherwise Shutdown might
  // find no connection to abandon.
  std::this_thread::sleep_for(50ms);

  auto started = std::chrono::steady_clock::now();
  server->Shutdown();
  // A hang guard, not a speed target: without abandoning the reads this takes the 60 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Shutdown has joined the acceptor, which calls done as its last step, so get returns without
  // waiting. An empty value means a normal end.
  auto result = ended.get_future().get();
  EXPECT_FALSE(result.has_value()) << result->text();
  EXPECT_TRUE(Listener::Listen(port).has_value()) << "port still held after Shutdown";
  EXPECT_EQ(ReadToEnd(partial), "");
  for (int fd : {idle, partial}) close(fd);
  EXPECT_TRUE(served.requests.empty());
}

}  // namespace
}  // namespace nv::http
