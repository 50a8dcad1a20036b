#include "nodes/wait.hpp"

#include <algorithm>

#include "sys/interrupt.hpp"

namespace nv::nodes {
namespace {

// The program's clock, slept in slices so that Ctrl-C ends a wait within a
// moment rather than at the next poll; false when it did.
bool SleepUnlessInterrupted(sys::Clock& clock, std::chrono::nanoseconds d) {
  constexpr std::chrono::milliseconds kSlice{200};
  const auto until = clock.SteadyNow() + d;
  for (auto now = clock.SteadyNow(); now < until; now = clock.SteadyNow()) {
    if (sys::PendingInterrupt() != 0) return false;
    clock.Sleep(std::min<std::chrono::nanoseconds>(until - now, kSlice));
  }
  return sys::PendingInterrupt() == 0;
}

}  // namespace

std::string formatWithName(std::string_view format, std::string_view name) {
  std::string out;
  for (size_t i = 0; i < format.size();) {
    if (format.substr(i).starts_with("%[1]s")) {
      out += name;
      i += 5;
    } else if (format.substr(i).starts_with("%s")) {
      out += name;
      i += 2;
    } else {
      out += format[i++];
    }
  }
  return out;
}

Result<Node> waitForNode(const Deadline& deadline, ClusterClient& client, const std::string& name,
                         const std::function<bool(const Node&)>& accept, std::string_view timeout_format) {
  sys::Clock& clock = *deadline.clock;
  auto next_tick = clock.SteadyNow() + kNodePollInterval;
  for (;;) {
    if (int sig = sys::PendingInterrupt()) return Fail(sys::InterruptedError(sig));
    auto read = client.GetNode(name, deadline);
    if (read && *read && accept(**read)) return std::move(**read);
    // A read cut off by the deadline is the time-out, not a broken cluster.
    if (!read && !deadline.Expired()) return Fail(read.error().Wrap("checking node " + name));

    auto now = clock.SteadyNow();
    if (now >= next_tick) {
      // The read outlasted the interval: the tick that fell due meanwhile is taken
      // at once, and the ticker keeps its own rhythm (ticks missed are dropped).
      while (next_tick <= now) next_tick += kNodePollInterval;
      if (!deadline.Expired()) continue;
    }
    if (deadline.at <= next_tick) {
      if (now < deadline.at && !SleepUnlessInterrupted(clock, deadline.at - now))
        return Fail(sys::InterruptedError(sys::PendingInterrupt()));
      return Fail(formatWithName(timeout_format, name));
    }
    if (!SleepUnlessInterrupted(clock, next_tick - now)) return Fail(sys::InterruptedError(sys::PendingInterrupt()));
    next_tick += kNodePollInterval;
  }
}

Status waitForNodeRegistered(const Deadline& deadline, ClusterClient& client, const std::string& name) {
  auto node = waitForNode(
      deadline, client, name, [](const Node&) { return true; }, kNotRegisteredFormat);
  if (!node) return Fail(node.error());
  return {};
}

}  // namespace nv::nodes
