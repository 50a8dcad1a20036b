// A TCP listener on 127.0.0.1 that answers every connection with fixed bytes
// and closes it: for answers no well-behaved HTTP server gives (a status line
// without reason, an empty reply, a body cut short). Or, held open, a server
// that stops in the middle (or never starts: no reply at all, not even to a
// TLS handshake) and keeps the connection until it is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace nv::standin {

class RawServer {
 public:
  /// Listens on a free port; each connection gets `reply` once the request head has arrived.
  explicit RawServer(std::string reply);
  /// Endless: after the reply, zero bytes for as long as the client reads them.
  enum class After { Close, HoldOpen, Endless };
  /// `pace` > 0 sends the reply a line at a time, that long apart (a server that trickles).
  RawServer(std::string reply, After after, std::chrono::milliseconds pace = {});
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// The request head (up to the blank line) of the last connection.
  std::string last_request() const;
  /// Bytes sent on all connections so far, the reply included.
  uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  void Loop();

  std::string reply_;
  After after_ = After::Close;
  std::chrono::milliseconds pace_{0};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> bytes_sent_{0};
  mutable std::mutex mu_;
  std::string last_request_;
  std::thread thread_;
};

}  // namespace nv::standin
