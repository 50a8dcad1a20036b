#include "sys/interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace nv::sys {
namespace {

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

// Set by the handler on one thread, read on others: a lock-free atomic, which a
// handler may touch.
std::atomic<int> g_pending{0};
// What each signal did before the guard, for the handler to hand a second one on to.
std::array<struct sigaction, kSignals.size()> g_before{};

void Note(int sig) {
  const int saved_errno = errno;
  int none = 0;
  g_pending.compare_exchange_strong(none, sig);
  for (size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
  errno = saved_errno;
}

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

// The guarding thread blocks the signals and a thread of the guard's own takes
// them: a handler that ran on the guarding thread would cut short the poll of
// whatever it is waiting in (libssh takes such an EINTR for a broken session).
InterruptGuard::InterruptGuard() {
  g_pending.store(0);
  struct sigaction sa {};
  sa.sa_handler = Note;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], nullptr, &old_[i]);
    taken_[i] = old_[i].sa_handler != SIG_IGN;
    g_before[i] = old_[i];
    if (taken_[i]) ::sigaction(kSignals[i], &sa, nullptr);
  }
  if (::pipe2(wake_, O_CLOEXEC) == 0) {
    receiver_ = std::thread([fd = wake_[0]] {
      const sigset_t set = Signals();
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
      while (::poll(&p, 1, -1) <= 0) {
      }
    });
  }
  if (receiver_.joinable()) {
    const sigset_t set = Signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
  }
}

InterruptGuard::~InterruptGuard() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (!taken_[i]) continue;
    struct sigaction now {};
    ::sigaction(kSignals[i], nullptr, &now);
    if (now.sa_handler == Note) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  if (receiver_.joinable()) {
    [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1);
    receiver_.join();
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  g_pending.store(0);
}

int PendingInterrupt() { return g_pending.load(); }

Error InterruptedError(int signal) { return Error::Tagged(ErrTag::Interrupted, "interrupted", signal); }

std::optional<int> InterruptedBy(const Error& err) {
  if (const Error* stop = err.FindTag(ErrTag::Interrupted)) return stop->status();
  return std::nullopt;
}

}  // namespace nv::sys
