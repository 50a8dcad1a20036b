// Ctrl-C (SIGINT) and SIGTERM as something long work can answer: while an
// InterruptGuard lives, the first of them no longer ends the program but is
// noted, so a step that runs on another machine can stop the work there, mark
// itself, and let the program end with 130 or 143 as the shell expects. A
// second one does what it did before the guard (ends the program).
#pragma once

#include <signal.h>

#include <array>
#include <optional>
#include <thread>

#include "result/error.hpp"

namespace nv::sys {

class InterruptGuard {
 public:
  /// Takes SIGINT and SIGTERM unless the program ignores them; one guard at a
  /// time, made and ended on the same thread.
  InterruptGuard();
  /// Gives the signals back to what they were, unless a first signal has done
  /// so already; the noted signal is forgotten.
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  std::array<struct sigaction, 2> old_{};
  std::array<bool, 2> taken_{};
  sigset_t old_mask_{};
  int wake_[2] = {-1, -1};
  std::thread receiver_;
};

/// The signal noted by the live guard (SIGINT or SIGTERM), 0 when none was.
int PendingInterrupt();

/// The error work returns when it stopped for `signal`.
Error InterruptedError(int signal);
/// The signal an InterruptedError down `err`'s chain names.
std::optional<int> InterruptedBy(const Error& err);

/// The exit status a shell gives a program that a signal ended: 128 + the signal.
inline int InterruptExitCode(int signal) { return 128 + signal; }

}  // namespace nv::sys
