/*
 * Serves short HTTP exchanges on loopback sockets with one thread that accepts and a further
 * thread for each connection. Start opens a pipe and runs AcceptLoop, which polls it beside the
 * listening sockets and passes ready ones to Accept; Accept starts Serve, which reads a head,
 * calls the handler and writes the answer. Shutdown writes one byte to the pipe to wake the
 * acceptor and the threads still reading, then joins them before it closes the pipe. The list of
 * connections is guarded by mu_.
 */
#include "http/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "sys/errno_text.hpp"
#include "http/status_text.hpp"

namespace nv::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::expected<Listener, ListenError> ListenFailure(int port, std::string_view op, int code) {
  return std::unexpected(ListenError{
      code, Error::New("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + std::string(op) + ": " + sys::ErrnoText(code))});
}

enum class Wait { Ready, TimedOut, Woken, Failed };

// Waits until `fd` is ready for `events`, the deadline passes, or (when
// `wake` >= 0) shutdown is signalled on `wake`.
Wait WaitFor(int fd, short events, SteadyClock::time_point deadline, int wake) {
  for (;;) {
    // Rounded up, so a remainder of 0.4 ms waits 1 ms; rounded down it would be 0 and count as
    // timed out too early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return Wait::TimedOut;
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int n = poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Failed;
    if (n == 0) continue;  // re-check the clock
    if (wake >= 0 && (fds[1].revents & POLLIN)) return Wait::Woken;
    // An error or hang-up on fd also ends here, and the caller's next recv or send reports it.
    return Wait::Ready;
  }
}

// Index just past the blank line that ends the head, or npos. Bare LF line
// ends are accepted as well, as Go's reader does.
size_t HeadEnd(const std::string& buf) {
  // For "GET / HTTP/1.0\n\n" the first line feed is at 14 and the next byte is one too, so the
  // result is 16, the full length.
  for (size_t pos = buf.find('\n'); pos != std::string::npos; pos = buf.find('\n', pos + 1)) {
    size_t next = pos + 1;
    if (next < buf.size() && buf[next] == '\n') return next + 1;
    if (next + 1 < buf.size() && buf[next] == '\r' && buf[next + 1] == '\n') return next + 2;
  }
  return std::string::npos;
}

std::optional<ServerRequest> ParseRequestLine(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t s1 = line.find(' ');
  size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  // Refuses a line with fewer than two spaces, an empty method (s1 is 0) or an empty target (the
  // spaces touch). "GET /a HTTP/1.1" has s1 = 3 and s2 = 6, which leaves "/a" as the target.
  if (s2 == std::string_view::npos || s1 == 0 || s2 == s1 + 1) return std::nullopt;
  if (!line.substr(s2 + 1).starts_with("HTTP/1.")) return std::nullopt;
  return ServerRequest{std::string(line.substr(0, s1)), std::string(line.substr(s1 + 1, s2 - s1 - 1))};
}

std::string Render(const ServerResponse& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(StatusText(r.status)) + "\r\n";
  out += "Content-Type: " + r.content_type + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out + r.body;
}

// A listening socket on `addr`, or the errno and the step that failed.
std::expected<int, std::pair<int, std::string_view>> ListenOn(const sockaddr* addr, socklen_t len) {
  int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::pair{errno, std::string_view("socket")});
  // As Go does: lets a new leader bind while the last one's connections sit in TIME_WAIT;
  // a live listener on the port still makes bind fail with EADDRINUSE.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (addr->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, addr, len) != 0 || listen(fd, 128) != 0) {
    // Kept before close, which may overwrite errno.
    int code = errno;
    close(fd);
    return std::unexpected(std::pair{code, std::string_view("bind")});
  }
  return fd;
}

}  // namespace

std::expected<Listener, ListenError> Listener::Listen(int port) {
  // With port 0 the kernel picks the IPv4 port, which may be taken on ::1: try a few.
  for (int attempt = 0;; ++attempt) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto fd = ListenOn(reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (!fd) return ListenFailure(port, fd.error().second, fd.error().first);
    // Asks the kernel for the port it chose, as port may be 0; the IPv6 socket must use that same
    // number.
    socklen_t len = sizeof addr;
    getsockname(*fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int bound = ntohs(addr.sin_port);

    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_port = htons(static_cast<uint16_t>(bound));
    addr6.sin6_addr = in6addr_loopback;
    auto fd6 = ListenOn(reinterpret_cast<const sockaddr*>(&addr6), sizeof addr6);
    if (fd6) return Listener(*fd, *fd6, bound);
    // Only a kernel-chosen port is worth another try; a port the caller named cannot change.
    // Attempts 0 to 7 may retry, so at most nine ports are tried.
    if (port == 0 && fd6.error().first == EADDRINUSE && attempt < 8) {
      close(*fd);
      continue;
    }
    // No IPv6 on this machine, or another program on ::1: IPv4 alone still serves.
    return Listener(*fd, -1, bound);
  }
}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    fd6_ = o.fd6_;
    port_ = o.port_;
    // The moved-from listener must give up its descriptors, or its destructor would close them
    // under the new owner.
    o.fd_ = o.fd6_ = -1;
  }
  return *this;
}

void Listener::Close() {
  // ::1 first: whoever binds 127.0.0.1 next must find ::1 free as well.
  if (fd6_ >= 0) close(fd6_);
  if (fd_ >= 0) close(fd_);
  fd_ = fd6_ = -1;
}

LoopbackServer::LoopbackServer(Listener listener, ServerHandler handler, LoopbackServerOptions options)
    : listener_(std::move(listener)), port_(listener_.port()), handler_(std::move(handler)), options_(options) {}

Status LoopbackServer::Start(std::function<void(std::optional<Error>)> done) {
  // The pipe must exist before the thread starts, as AcceptLoop polls its read end.
  if (pipe2(wake_, O_CLOEXEC) != 0) return Fail("callback server: pipe: " + sys::ErrnoText(errno));
  acceptor_ = std::thread([this, done = std::move(done)] { AcceptLoop(done); });
  return {};
}

void LoopbackServer::AcceptLoop(std::function<void(std::optional<Error>)> done) {
  std::optional<Error> failure;
  for (;;) {
    // The wake pipe first, then one pollfd per listening socket.
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listener_.fd(), POLLIN, 0}, {listener_.fd6(), POLLIN, 0}};
    const nfds_t count = listener_.fd6() >= 0 ? 3 : 2;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      failure = Error::New("poll: " + sys::ErrnoText(errno));
      break;
    }
    // Shutdown is checked before the sockets, and leaves failure empty so that done receives
    // nullopt.
    if (fds[0].revents & POLLIN) break;
    for (nfds_t i = 1; i < count && !failure; ++i) {
      if (fds[i].revents != 0) failure = Accept(fds[i].fd, i == 1 ? "127.0.0.1" : "[::1]");
    }
    if (failure) break;
  }
  if (done) done(failure);
}

std::optional<Error> LoopbackServer::Accept(int listen_fd, std::string_view address) {
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    int code = errno;
    // The listening socket is non-blocking, so a client that left between poll and accept4 gives
    // an error here instead of stalling the loop. These errors do not end serving.
    if (code == EAGAIN || code == EINTR || code == ECONNABORTED || code == EPROTO) return std::nullopt;
    if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of resources for now: retry
      return std::nullopt;
    }
    return Error::New("accept tcp " + std::string(address) + ":" + std::to_string(port_) + ": " +
                      sys::ErrnoText(code));
  }
  // Done before the lock is taken, because ReapFinished locks mu_ itself and the mutex is not
  // recursive. It also frees the places of finished connections before the limit is checked.
  ReapFinished(false);
  std::lock_guard lock(mu_);
  if (connections_.size() >= options_.max_connections) {
    close(fd);
    return std::nullopt;
  }
  Connection& c = connections_.emplace_back();
  try {
    // The thread keeps a reference to c, which stays valid because list elements do not move when
    // others are added, removed or spliced.
    c.thread = std::thread([this, fd, &c] {
      Serve(fd);
      c.finished = true;
    });
  } catch (const std::system_error&) {
    close(fd);
    connections_.pop_back();
  }
  return std::nullopt;
}

void LoopbackServer::Serve(int fd) {
  // One deadline covers the whole head, so a client sending a byte at a time gains no extra time.
  auto deadline = SteadyClock::now() + options_.read_timeout;
  std::string buf;
  size_t end = std::string::npos;
  char chunk[16384];
  ServerResponse response;
  for (;;) {
    end = HeadEnd(buf);
    if (end != std::string::npos || buf.size() > options_.max_header_bytes) break;
    if (WaitFor(fd, POLLIN, deadline, wake_[0]) != Wait::Ready) return (void)close(fd);
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return (void)close(fd);
    buf.append(chunk, static_cast<size_t>(n));
  }
  bool failed = true;
  // The blank line can arrive in the same chunk that crosses the limit, so its position is tested
  // too. Bytes after the head do not count.
  if (end == std::string::npos || end > options_.max_header_bytes) {
    response = {431, "text/plain; charset=utf-8", "431 Request Header Fields Too Large"};
  } else if (auto req = ParseRequestLine(std::string_view(buf).substr(0, end))) {
    response = handler_(*req);
    failed = false;
  } else {
    response = {400, "text/plain; charset=utf-8", "400 Bad Request"};
  }

  std::string out = Render(response);
  auto write_deadline = SteadyClock::now() + options_.write_timeout;
  for (size_t sent = 0; sent < out.size();) {
    // No wake descriptor here: an answer already begun is finished during shutdown, within
    // write_timeout.
    if (WaitFor(fd, POLLOUT, write_deadline, -1) != Wait::Ready) return (void)close(fd);
    ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return (void)close(fd);
    sent += static_cast<size_t>(n);
  }
  // Closing with unread input makes the kernel reset the connection, which can
  // destroy the answer before the client reads it: say we are done, then
  // briefly swallow what the client still sends (a refused head's remainder).
  shutdown(fd, SHUT_WR);
  // A refused client may still be sending, so it gets a longer drain of 1 s. Both limits are total
  // times, not pauses between reads.
  auto linger = SteadyClock::now() + std::chrono::milliseconds(failed ? 1000 : 200);
  while (WaitFor(fd, POLLIN, linger, wake_[0]) == Wait::Ready && recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  close(fd);
}

void LoopbackServer::ReapFinished(bool all) {
  std::list<Connection> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (all || it->finished) done.splice(done.end(), connections_, it);
      it = next;
    }
  }
  // Joined outside the lock, so mu_ is not held while waiting for a slow thread.
  for (Connection& c : done) c.thread.join();
}

void LoopbackServer::Shutdown() {
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char x = 'x';
    // Nothing reads this byte, so the pipe stays readable and wakes every thread that polls it,
    // however late.
    ssize_t ignored = write(wake_[1], &x, 1);
    (void)ignored;
  }
  // The order matters: once the acceptor has ended no connection can be added, so
  // ReapFinished(true) joins them all. The pipe is closed last because the connection threads poll
  // it while they read.
  if (acceptor_.joinable()) acceptor_.join();
  listener_.Close();
  ReapFinished(true);
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace nv::http
