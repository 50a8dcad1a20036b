// A tiny HTTP/1.1 server on a loopback listener: enough for the browser's
// redirect at the end of a login. One request per connection, answered with
// "Connection: close". Our own rather than a library so that the program does
// not load a TLS and compression stack at every start for one callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "result/error.hpp"

namespace nv::http {

/// A failed listen: the errno (so callers can tell "address already in use")
/// and the error in Go's form ("listen tcp 127.0.0.1:8484: bind: address already in use").
struct ListenError {
  int code = 0;
  Error error;
};

/// Listening TCP sockets on one port of 127.0.0.1 and, where the machine has
/// IPv6, of ::1 too: a "localhost" URL may be resolved to either, and some
/// clients try only the first. The IPv4 socket decides: failing to bind it
/// fails the listen; ::1 is taken when it can be. Closed on destruction.
class Listener {
 public:
  /// Port 0 picks a port free on both addresses.
  static std::expected<Listener, ListenError> Listen(int port);

  Listener(Listener&& o) noexcept : fd_(o.fd_), fd6_(o.fd6_), port_(o.port_) { o.fd_ = o.fd6_ = -1; }
  Listener& operator=(Listener&& o) noexcept;
  ~Listener() { Close(); }

  void Close();
  /// The IPv4 socket, and the IPv6 one (-1 when ::1 could not be bound).
  int fd() const { return fd_; }
  int fd6() const { return fd6_; }
  int port() const { return port_; }

 private:
  Listener(int fd, int fd6, int port) : fd_(fd), fd6_(fd6), port_(port) {}
  int fd_ = -1;
  int fd6_ = -1;
  int port_ = 0;
};

struct ServerRequest {
  std::string method;
  std::string target;  // path and query, as sent
};

struct ServerResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

/// Runs on a connection's thread; must not block for long.
using ServerHandler = std::function<ServerResponse(const ServerRequest&)>;

struct LoopbackServerOptions {
  /// Request line and headers together, blank line included.
  size_t max_header_bytes = 1 << 20;
  /// From accept to the end of the headers, and for writing the answer.
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  /// Connections served at once; more are closed unanswered.
  size_t max_connections = 64;
};

class LoopbackServer {
 public:
  LoopbackServer(Listener listener, ServerHandler handler, LoopbackServerOptions options = {});
  ~LoopbackServer() { Shutdown(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /// Serves in a background thread. `done` runs once on that thread when
  /// serving ends: with the error that ended it, or nullopt after Shutdown.
  Status Start(std::function<void(std::optional<Error>)> done = {});
  /// Stops accepting, frees the port, abandons requests still being read (a
  /// stuck client does not hold us up) and waits for answers being written.
  void Shutdown();
  int port() const { return port_; }

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void AcceptLoop(std::function<void(std::optional<Error>)> done);
  /// Takes one waiting connection of `listen_fd` and serves it on a thread of its own.
  std::optional<Error> Accept(int listen_fd, std::string_view address);
  void Serve(int fd);
  void ReapFinished(bool all);

  Listener listener_;
  int port_;
  ServerHandler handler_;
  LoopbackServerOptions options_;
  int wake_[2] = {-1, -1};  // written once at shutdown; readable from then on
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::list<Connection> connections_;
};

}  // namespace nv::http
