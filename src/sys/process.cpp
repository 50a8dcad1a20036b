#include "sys/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sys/errno_text.hpp"

namespace nv::sys {
namespace {

using SteadyClock = std::chrono::steady_clock;

Error StartError(const std::string& name, int code) {
  if (code == ENOENT && name.find('/') == std::string::npos)
    return Error::New("exec: " + Quote(name) + ": executable file not found in $PATH");
  return Error::New("fork/exec " + name + ": " + ErrnoText(code));
}

std::optional<Error> ExitError(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) return Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return Error::New(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Error::New("process ended abnormally");
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe*> OpenPipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
  return &p;
}

// Starts argv with `stdio` as its descriptors 0, 1 and 2. Everything the child
// needs is prepared before fork: after it only async-signal-safe calls are
// allowed, since the parent may have threads.
Result<pid_t> Spawn(const std::vector<std::string>& args, const std::optional<std::vector<std::string>>& env,
                    const int (&stdio)[3]) {
  if (args.empty()) return Fail("exec: no command");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), so EOF means the program started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail("fork: " + ErrnoText(code));
  }
  if (pid == 0) {
    // Copies above 2 first, so that a source that is itself 0, 1 or 2 is not
    // overwritten before it is used; dup2 clears close-on-exec on the targets.
    int high[3];
    for (int i = 0; i < 3; ++i) high[i] = ::fcntl(stdio[i], F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i) ::dup2(high[i], i);
    if (env) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execvp(argv[0], argv.data());
    }
    int code = errno;
    ssize_t ignored = ::write(report[1], &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  do n = ::read(report[0], &code, sizeof code);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    ::waitpid(pid, nullptr, 0);
    return Fail(StartError(args[0], code));
  }
  return pid;
}

// Writing to a child that has closed its input must fail with EPIPE, not end
// this process with SIGPIPE: the signal is held back on this thread while the
// child runs and a pending one is swallowed afterwards.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_, SIGPIPE) != 1) {
      timespec zero{};
      ::sigtimedwait(&pipe_, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_, old_;
};

// One output stream of the child: captured whole, or cut into lines for the caller.
struct Sink {
  OutputStream stream;
  std::string& text;
  const std::function<void(OutputStream, std::string_view)>& on_line;
  std::string partial;

  void Take(std::string_view data) {
    if (!on_line) {
      text.append(data);
      return;
    }
    partial.append(data);
    size_t start = 0;
    for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n', start)) {
      on_line(stream, std::string_view(partial).substr(start, nl - start));
      start = nl + 1;
    }
    partial.erase(0, start);
  }
  void Finish() {
    if (on_line && !partial.empty()) on_line(stream, partial);
    partial.clear();
  }
};

void SetResult(ProcessResult& result, int status) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
}

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessResult> Run(const Command& cmd) override;
  Status StartDetached(const std::vector<std::string>& argv, const DetachedOptions& options) override;
};

Result<ProcessResult> PosixProcessRunner::Run(const Command& cmd) {
  Pipe in, out, err;
  Fd devnull;
  if (cmd.stdin_text) {
    if (auto p = OpenPipe(in); !p) return std::unexpected(p.error());
  } else {
    devnull.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devnull.get() < 0) return Fail("open /dev/null: " + ErrnoText(errno));
  }
  if (auto p = OpenPipe(out); !p) return std::unexpected(p.error());
  if (auto p = OpenPipe(err); !p) return std::unexpected(p.error());

  SigpipeHeld held;
  const int stdio[3] = {cmd.stdin_text ? in.read.get() : devnull.get(), out.write.get(), err.write.get()};
  auto pid = Spawn(cmd.argv, cmd.env, stdio);
  if (!pid) return std::unexpected(pid.error());
  in.read.Close();
  devnull.Close();
  out.write.Close();
  err.write.Close();

  ProcessResult result;
  Sink sinks[2] = {{OutputStream::Stdout, result.out, cmd.on_line, {}},
                   {OutputStream::Stderr, result.err, cmd.on_line, {}}};
  Fd* readers[2] = {&out.read, &err.read};
  std::string_view input = cmd.stdin_text ? std::string_view(*cmd.stdin_text) : std::string_view();
  if (in.write.get() >= 0) {
    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
    if (input.empty()) in.write.Close();
  }
  std::optional<SteadyClock::time_point> deadline;
  if (cmd.timeout) deadline = SteadyClock::now() + *cmd.timeout;

  // A stop request has no descriptor to poll: look at it between short waits.
  const bool stoppable = cmd.stop.stop_possible();
  constexpr int kStopPollMs = 20;
  int status = 0;
  for (;;) {
    int wait_ms = -1;
    if (stoppable && cmd.stop.stop_requested()) {
      ::kill(*pid, SIGKILL);
      result.stopped = true;
      ::waitpid(*pid, &status, 0);
      break;
    }
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
      if (left.count() <= 0) {
        // Grandchildren may hold the pipes open; stop reading rather than wait for them.
        ::kill(*pid, SIGKILL);
        result.timed_out = true;
        ::waitpid(*pid, &status, 0);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (stoppable && (wait_ms < 0 || wait_ms > kStopPollMs)) wait_ms = kStopPollMs;
    pollfd fds[3];
    nfds_t count = 0;
    for (Fd* r : readers)
      if (r->get() >= 0) fds[count++] = {r->get(), POLLIN, 0};
    if (in.write.get() >= 0) fds[count++] = {in.write.get(), POLLOUT, 0};
    if (count == 0) {
      // Both streams are closed: only the exit is left to wait for.
      if (!deadline && !stoppable) {
        ::waitpid(*pid, &status, 0);
        break;
      }
      if (::waitpid(*pid, &status, WNOHANG) == *pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
      continue;
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      int code = errno;
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, nullptr, 0);
      return Fail("poll: " + ErrnoText(code));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write.get()) {
        ssize_t n = ::write(in.write.get(), input.data(), input.size());
        if (n > 0) input.remove_prefix(static_cast<size_t>(n));
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in.write.Close();
        continue;
      }
      for (int s = 0; s < 2; ++s) {
        if (readers[s]->get() != fds[i].fd) continue;
        char buf[16384];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[s].Take(std::string_view(buf, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          readers[s]->Close();
        }
      }
    }
  }
  for (Sink& s : sinks) s.Finish();
  SetResult(result, status);
  return result;
}

Status PosixProcessRunner::StartDetached(const std::vector<std::string>& argv, const DetachedOptions& options) {
  Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int stdio[3] = {devnull.get() >= 0 ? devnull.get() : 0, options.output_fd, options.output_fd};
  auto pid = Spawn(argv, std::nullopt, stdio);
  if (!pid) return std::unexpected(pid.error());

  // A launcher such as xdg-open exits at once, with a failure status when it
  // finds nothing to open with; a long-running program keeps running. Watch only briefly.
  const auto started = SteadyClock::now();
  auto until = started + options.settle;
  for (;;) {
    int status = 0;
    if (::waitpid(*pid, &status, WNOHANG) == *pid) {
      if (auto err = ExitError(status)) return Fail(*err);
      return {};
    }
    if (SteadyClock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: someone must collect it when it ends, or it lingers as a zombie.
  std::thread([p = *pid, watch_end = started + options.watch, late_failure = options.late_failure] {
    int status = 0;
    if (::waitpid(p, &status, 0) != p || !late_failure || SteadyClock::now() > watch_end) return;
    if (auto err = ExitError(status)) late_failure(*err);
  }).detach();
  return {};
}

}  // namespace

ProcessRunner& SystemProcessRunner() {
  static PosixProcessRunner runner;
  return runner;
}

}  // namespace nv::sys
