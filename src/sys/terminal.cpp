#include "sys/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace nv::sys {
namespace {

// The terminal settings to put back if a signal ends the process while echo is
// off; otherwise the user's shell would be left without echo after Ctrl-C.
struct termios g_saved_termios;
volatile sig_atomic_t g_saved_fd = -1;
constexpr std::array<int, 4> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndReraise(int sig) {
  if (g_saved_fd >= 0) ::tcsetattr(g_saved_fd, TCSAFLUSH, &g_saved_termios);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Echo off for its lifetime; the settings and the signal dispositions it
// changed are restored when it goes.
class EchoOff {
 public:
  EchoOff(int fd, const termios& saved) : fd_(fd) {
    g_saved_termios = saved;
    g_saved_fd = fd;
    struct sigaction sa {};
    sa.sa_handler = RestoreAndReraise;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      ::sigaction(kFatalSignals[i], nullptr, &old_[i]);
      // A signal the program ignores stays ignored.
      if (old_[i].sa_handler == SIG_DFL) ::sigaction(kFatalSignals[i], &sa, nullptr);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    ::tcsetattr(fd_, TCSAFLUSH, &g_saved_termios);
    g_saved_fd = -1;
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      if (old_[i].sa_handler == SIG_DFL) ::sigaction(kFatalSignals[i], &old_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  std::array<struct sigaction, kFatalSignals.size()> old_{};
};

Result<std::string> ReadLine(int fd) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::string("reading from the terminal: ") + std::strerror(errno));
    if (n == 0) {
      if (line.empty()) return Fail("reading from the terminal: EOF");
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<int> TerminalWidth(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return static_cast<int>(ws.ws_col);
}

Result<std::string> ReadLineNoEcho(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    return Fail(std::string("reading from the terminal: ") + std::strerror(errno));
  }
  EchoOff quiet(fd, saved);
  return ReadLine(fd);
}

}  // namespace nv::sys
