#include "sys/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "sys/errno_text.hpp"
#include "sys/group_signals.hpp"
#include "sys/spawn.hpp"

namespace nv::sys {
namespace {

using SteadyClock = std::chrono::steady_clock;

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

// Kills the child, or its whole group, from any thread. Used only while the
// child is not yet reaped: until then neither its pid nor its group's id can
// name anyone else. A stop request made while the child is being started
// waits for it to exist, so that when request_stop returns, every child of
// that stop token is ending or was never started.
class ChildKiller {
 public:
  void Kill() {
    std::lock_guard lock(mu_);
    if (target_ != 0) ::kill(target_, SIGKILL);
  }
  /// Held while the child is started.
  std::mutex& starting() { return mu_; }
  /// The pid to signal (negative: the group), set while `starting` is held.
  void Aim(pid_t target) { target_ = target; }

 private:
  std::mutex mu_;
  pid_t target_ = 0;
};

// A stop_callback's callback: kills the child on the thread that asks to stop.
struct KillOnStop {
  ChildKiller* killer;
  void operator()() const noexcept { killer->Kill(); }
};

// Whether the child has exited, leaving it unreaped: as a zombie it keeps its
// pid, and so the id of its group, reserved for a later kill of the group.
bool ChildExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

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
  SpawnRequest request{.argv = cmd.argv,
                       .env = &cmd.env,
                       .stdio = {cmd.stdin_text ? in.read.get() : devnull.get(), out.write.get(), err.write.get()},
                       .own_group = cmd.own_group};
  // A stop request kills at once, on the thread that asks: a caller about to
  // exit knows, when request_stop returns, that its commands are ending. The
  // callback is gone before the child is reaped (its destructor waits for a
  // running callback).
  const bool stoppable = cmd.stop.stop_possible();
  ChildKiller killer;
  std::optional<std::stop_callback<KillOnStop>> kill_on_stop;
  if (stoppable) kill_on_stop.emplace(cmd.stop, KillOnStop{&killer});
  Result<pid_t> pid = Fail("not started");
  {
    std::lock_guard starting(killer.starting());
    if (stoppable && cmd.stop.stop_requested()) return ProcessResult{.stopped = true};
    pid = SpawnChild(request);
    if (pid) killer.Aim(cmd.own_group ? -*pid : *pid);
  }
  if (!pid) return std::unexpected(pid.error());
  // Ended with the stop callback, before the child is reaped.
  std::optional<ForwardSignalsTo> forward;
  if (cmd.own_group) forward.emplace(*pid);
  in.read.Close();
  devnull.Close();
  out.write.Close();
  err.write.Close();

  // Readable when the child exits, so that its end is noticed while a process it
  // left behind keeps the output open. Without it, a short poll does the same.
  Fd exit_fd(cmd.exit_grace ? static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)) : -1);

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
  std::optional<SteadyClock::time_point> exited_at;

  // A stop request has no descriptor to poll: look at it between short waits.
  constexpr int kShortPollMs = 20;
  for (;;) {
    if (stoppable && cmd.stop.stop_requested()) {
      killer.Kill();
      result.stopped = true;
      break;
    }
    const auto now = SteadyClock::now();
    if (deadline && now >= *deadline) {
      // Grandchildren may hold the pipes open; stop reading rather than wait for them.
      killer.Kill();
      result.timed_out = true;
      break;
    }
    if (cmd.exit_grace && !exited_at && ChildExited(*pid)) {
      exited_at = now;
      exit_fd.Reset(-1);
    }
    std::optional<SteadyClock::time_point> wake = deadline;
    if (exited_at) {
      const auto grace_end = *exited_at + *cmd.exit_grace;
      if (now >= grace_end) {
        // The child is done and something it left behind holds its output: keep
        // what came and end the leftovers with the group rather than wait on them.
        if (cmd.own_group) killer.Kill();
        break;
      }
      if (!wake || grace_end < *wake) wake = grace_end;
    }
    int wait_ms = -1;
    if (wake) wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count());
    const bool short_polls = stoppable || (cmd.exit_grace && !exited_at && exit_fd.get() < 0);
    if (short_polls && (wait_ms < 0 || wait_ms > kShortPollMs)) wait_ms = kShortPollMs;
    pollfd fds[4];
    nfds_t count = 0;
    for (Fd* r : readers)
      if (r->get() >= 0) fds[count++] = {r->get(), POLLIN, 0};
    if (in.write.get() >= 0) fds[count++] = {in.write.get(), POLLOUT, 0};
    if (count == 0) {
      // Both streams are closed: only the exit is left to wait for.
      if ((!deadline && !stoppable) || ChildExited(*pid)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
      continue;
    }
    if (exit_fd.get() >= 0) fds[count++] = {exit_fd.get(), POLLIN, 0};
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      int code = errno;
      killer.Kill();
      kill_on_stop.reset();
      forward.reset();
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
  kill_on_stop.reset();
  forward.reset();
  int status = 0;
  ::waitpid(*pid, &status, 0);
  for (Sink& s : sinks) s.Finish();
  SetResult(result, status);
  return result;
}

Status PosixProcessRunner::StartDetached(const std::vector<std::string>& argv, const DetachedOptions& options) {
  Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int stdio[3] = {devnull.get() >= 0 ? devnull.get() : 0, options.output_fd, options.output_fd};
  SpawnRequest request{.argv = argv, .stdio = {stdio[0], stdio[1], stdio[2]}};
  auto pid = SpawnChild(request);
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
