/*
 * Tests whether a TCP port answers by resolving the host and trying its addresses one after
 * another until one accepts. A single deadline, fixed before the lookup, covers the whole attempt,
 * so time spent resolving or on an earlier address is taken from what the next one gets. Failures
 * are turned into errors with a ConnectFailure record, and a socket lives only as long as the
 * attempt that opened it.
 */
#include "provision/probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sys/errno_text.hpp"

namespace nv::provision {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The colons of an IPv6 address would run into the port, so it is bracketed: 2001:db8::1 on port
// 22 reads [2001:db8::1]:22.
std::string NumericAddress(const addrinfo& ai) {
  char host[INET6_ADDRSTRLEN] = {};
  char serv[16] = {};
  getnameinfo(ai.ai_addr, ai.ai_addrlen, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
  std::string h = host;
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + serv;
}

// Sole owner of the descriptor, closing it on each way out of ConnectOne; a copy would close it
// twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

Error Failure(const std::string& address, int code, bool timed_out) {
  std::string text = timed_out ? "dial tcp " + address + ": i/o timeout"
                               : "dial tcp " + address + ": connect: " + sys::ErrnoText(code);
  return remote::ConnectFailureError(remote::ConnectFailure{.errno_code = code, .timed_out = timed_out}, std::move(text));
}

// One address: a non-blocking connect, then a wait for it to finish until `deadline`.
Status ConnectOne(const addrinfo& ai, SteadyClock::time_point deadline) {
  std::string address = NumericAddress(ai);
  Socket s(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (s.fd() < 0) return Fail(Failure(address, errno, false));
  if (connect(s.fd(), ai.ai_addr, ai.ai_addrlen) == 0) return {};
  if (errno != EINPROGRESS) return Fail(Failure(address, errno, false));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Less than a millisecond left rounds down to 0 and counts as timed out. The check also keeps
    // a negative value from poll, which would take it as waiting without limit.
    if (left.count() <= 0) return Fail(Failure(address, ETIMEDOUT, true));
    pollfd p{.fd = s.fd(), .events = POLLOUT, .revents = 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Failure(address, errno, false));
    if (n == 0) continue;  // the deadline check above ends it
    // Writability only says that the connect has finished, not that it worked; the outcome is read
    // from SO_ERROR, where 0 means connected.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) return {};
    return Fail(Failure(address, err, err == ETIMEDOUT));
  }
}

}  // namespace

std::string probeAddress(const remote::Settings& settings) {
  int port = settings.port == 0 ? 22 : settings.port;
  if (settings.address.find(':') != std::string::npos)
    return "[" + settings.address + "]:" + std::to_string(port);
  return settings.address + ":" + std::to_string(port);
}

Status ProbeTCP(const std::string& host, int port, std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port == 0 ? 22 : port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // With EAI_SYSTEM the reason is in errno; other codes have their own text.
    std::string why = rc == EAI_SYSTEM ? sys::ErrnoText(errno) : gai_strerror(rc);
    return Fail(remote::ConnectFailureError(remote::ConnectFailure{.unresolved = true}, "dial tcp: lookup " + host + ": " + why));
  }
  // Takes ownership only after the lookup succeeded, since a failed one leaves no list to free.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  // Like a dialer: each address in turn, the first failure is the one reported.
  std::optional<Error> first;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    Status s = ConnectOne(*ai, deadline);
    if (s) return {};
    if (!first) first = s.error();
    if (SteadyClock::now() >= deadline) break;
  }
  if (!first)
    return Fail(remote::ConnectFailureError(remote::ConnectFailure{.unresolved = true}, "dial tcp: lookup " + host + ": no such host"));
  return Fail(*first);
}

}  // namespace nv::provision
