/*
 * Passes SIGINT, SIGTERM and SIGHUP on to the registered process groups, then to whatever handled
 * them before. Groups sit in a fixed table of 64 atomic slots, which the handler scans without
 * taking the mutex; that only orders registrations, the first of which installs the handler and
 * the last of which takes it out again.
 */
#include "sys/group_signals.hpp"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "sys/signal_hand_on.hpp"

namespace nv::sys {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
// Lock-free atomics may be read in a signal handler.
std::array<std::atomic<pid_t>, 64> g_groups{};
std::array<struct sigaction, kSignals.size()> g_before{};
std::mutex g_mu;
int g_registered = 0;

void Forward(int sig) {
  const int saved_errno = errno;
  // A negative id signals the whole group. Free slots hold 0 and are skipped, as kill with 0 would
  // signal our own group.
  for (const auto& group : g_groups)
    if (const pid_t g = group.load(std::memory_order_relaxed); g > 0) ::kill(-g, sig);
  for (size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == sig) HandSignalOn(sig, g_before[i]);
  errno = saved_errno;
}

}  // namespace

ForwardSignalsTo::ForwardSignalsTo(pid_t group) {
  std::lock_guard lock(g_mu);
  for (size_t i = 0; i < g_groups.size(); ++i) {
    pid_t empty = 0;
    if (g_groups[i].compare_exchange_strong(empty, group)) {
      slot_ = static_cast<int>(i);
      break;
    }
  }
  // With the table full, slot_ stays -1 and nothing is registered or undone later.
  if (slot_ < 0 || g_registered++ > 0) return;
  struct sigaction sa {};
  sa.sa_handler = Forward;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction now {};
    ::sigaction(kSignals[i], nullptr, &now);
    if (now.sa_handler == Forward) continue;  // still ours from before: it hands on as it did
    // Stored before the handler goes in, since Forward may need it at once.
    g_before[i] = now;
    if (now.sa_handler != SIG_IGN) ::sigaction(kSignals[i], &sa, nullptr);
  }
}

ForwardSignalsTo::~ForwardSignalsTo() {
  std::lock_guard lock(g_mu);
  if (slot_ < 0) return;
  g_groups[static_cast<size_t>(slot_)].store(0);
  if (--g_registered > 0) return;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction now {};
    ::sigaction(kSignals[i], nullptr, &now);
    // Whoever took the signal since keeps it (and hands it on to us).
    if (now.sa_handler == Forward) ::sigaction(kSignals[i], &g_before[i], nullptr);
  }
}

}  // namespace nv::sys
