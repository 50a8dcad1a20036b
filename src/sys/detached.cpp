#include "sys/detached.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace nv::sys {

namespace {

// The answer a child may hand back; more is cut (a completion list is a few KiB).
constexpr size_t kMaxAnswer = size_t{4} << 20;

[[noreturn]] void RunChild(const std::function<std::string()>& work, int out, std::chrono::seconds limit) {
  setsid();                  // the terminal's signals and the shell's job control stay with the parent
  signal(SIGPIPE, SIG_IGN);  // a parent that stopped waiting closes its end
  alarm(static_cast<unsigned>(limit.count()));
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    // The parent's standard output may be a shell's command substitution, which
    // waits for every writer to close it.
    for (int fd : {0, 1, 2}) dup2(null, fd);
    close(null);
  }
  std::string answer = work();
  for (size_t at = 0; at < answer.size();) {
    ssize_t n = write(out, answer.data() + at, answer.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  _exit(0);
}

}  // namespace

std::optional<std::string> RunDetached(const std::function<std::string()>& work, std::chrono::milliseconds wait,
                                       std::chrono::seconds limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(work, fds[1], limit);
  }
  close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::string answer;
  char buf[4096];
  bool whole = false;
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    if (answer.size() < kMaxAnswer) answer.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!whole) return std::nullopt;  // the child goes on alone; init reaps it after we exit
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answer;
}

}  // namespace nv::sys
