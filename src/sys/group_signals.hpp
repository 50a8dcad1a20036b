// A child started in a process group of its own (so that ending it ends what
// it started) no longer gets the terminal's Ctrl-C, which goes to the
// foreground group: ours. While such a child runs, SIGINT, SIGTERM and SIGHUP
// that reach this process are passed on to its group first, then handled as
// they were before (which usually ends this process).
#pragma once

#include <sys/types.h>

namespace nv::sys {

class ForwardSignalsTo {
 public:
  /// Registers `group`; the first registration takes the three signals.
  explicit ForwardSignalsTo(pid_t group);
  /// Unregisters it; the last gives the signals back. To be ended before the
  /// group's leader is reaped, after which its id may name another group.
  ~ForwardSignalsTo();
  ForwardSignalsTo(const ForwardSignalsTo&) = delete;
  ForwardSignalsTo& operator=(const ForwardSignalsTo&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace nv::sys
