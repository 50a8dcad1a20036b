// For signal handlers that do their part and then let a signal go where it
// went before them: ignored stays ignored, the default (usually the end of the
// program) happens once the handler returns, another handler is called.
// Async-signal-safe.
#pragma once

#include <signal.h>

namespace nv::sys {

inline void HandSignalOn(int sig, const struct sigaction& before) {
  if (before.sa_handler == SIG_IGN) return;
  if (before.sa_handler == SIG_DFL) {
    // Blocked while this handler runs: pending until it returns, then the default.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  } else if ((before.sa_flags & SA_SIGINFO) != 0) {
    before.sa_sigaction(sig, nullptr, nullptr);
  } else {
    before.sa_handler(sig);
  }
}

}  // namespace nv::sys
