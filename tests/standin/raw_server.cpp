#include "standin/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nv::standin {

RawServer::RawServer(std::string reply) : RawServer(std::move(reply), After::Close) {}

RawServer::RawServer(std::string reply, After after, std::chrono::milliseconds pace)
    : reply_(std::move(reply)), after_(after), pace_(pace) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawServer::last_request() const {
  std::lock_guard lock(mu_);
  return last_request_;
}

void RawServer::Loop() {
  while (!stopping_) {
    // Poll with a short timeout so the destructor's flag is seen promptly.
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
      // A TLS client hello never ends in a blank line: wait in steps, so that the
      // destructor is not held up by a client that waits too.
      pollfd in{conn, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      last_request_ = head.substr(0, head.find("\r\n\r\n"));
    }
    size_t sent = 0;
    while (sent < reply_.size() && !stopping_) {
      size_t piece = reply_.size() - sent;
      if (pace_.count() > 0) {
        if (sent > 0) std::this_thread::sleep_for(pace_);
        size_t eol = reply_.find('\n', sent);
        piece = eol == std::string::npos ? piece : eol + 1 - sent;
      }
      ssize_t n = ::send(conn, reply_.data() + sent, piece, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      bytes_sent_ += static_cast<uint64_t>(n);
    }
    // Endless: the body goes on until the client closes its end.
    const std::string zeros(64 * 1024, '\0');
    while (after_ == After::Endless && !stopping_) {
      pollfd out{conn, POLLOUT, 0};
      if (::poll(&out, 1, 20) <= 0) continue;
      ssize_t n = ::send(conn, zeros.data(), zeros.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) break;
      bytes_sent_ += static_cast<uint64_t>(n);
    }
    // Held open: silent until the client gives up (reading its end) or the server stops.
    while (after_ == After::HoldOpen && !stopping_) {
      pollfd in{conn, POLLIN, 0};
      if (::poll(&in, 1, 20) > 0 && ::recv(conn, buf, sizeof buf, 0) <= 0) break;
    }
    ::close(conn);
  }
}

}  // namespace nv::standin
