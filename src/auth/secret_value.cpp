#include "auth/secret_value.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "errors/classify.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kOp = "add-profile";

Error UsageError(std::string message, std::string hint = {}) {
  CLIError err;
  err.Kind = ErrKind::Usage;
  err.Op = std::string(kOp);
  err.Message = std::move(message);
  err.Hint = std::move(hint);
  return FromRecord(std::move(err));
}

Error InternalError(const Error& cause) { return Wrap(kOp, ErrKind::Internal, cause); }

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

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

Result<std::string> ReadPasswordNoEcho(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    return Fail(std::string("reading from the terminal: ") + std::strerror(errno));
  }
  EchoOff quiet(fd, saved);
  return ReadLine(fd);
}

Result<std::string> resolveSecretValue(SecretSources& src, std::string_view key, std::string_view flag_name,
                                       bool flag_set, const cli::Args& args, size_t index) {
  if (flag_set) {
    if (src.stdin_used) return Fail(UsageError("only one secret can be read from standard input"));
    src.stdin_used = true;
    auto text = src.in->ReadAll();
    if (!text) return Fail(InternalError(text.error()));
    std::string value = std::move(*text);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  if (index < args.size()) {
    src.err->Write("WARNING: passing " + std::string(key) +
                   " as a command-line argument is insecure; it can appear in `ps` output and shell history. "
                   "Use --" + std::string(flag_name) + " instead.\n");
    return args[index];
  }
  if (src.stdin_is_terminal && src.read_password) {
    src.err->Write("Enter " + std::string(key) + ": ");
    src.err->Flush();
    auto line = src.read_password();
    src.err->Write("\n");
    src.err->Flush();
    if (!line) return Fail(InternalError(line.error()));
    return std::string(TrimSpace(*line));
  }
  std::string flag(flag_name);
  return Fail(UsageError(std::string(key) + " is required",
                         "Provide it with --" + flag + " (e.g. `printf %s \"$SECRET\" | … --" + flag +
                             "`), from an interactive terminal, or as a positional argument."));
}

}  // namespace nv::auth
