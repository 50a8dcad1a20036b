/*
 * Combines a deadline and a stop token; a child context copies both and can only bring the
 * deadline forward.
 */
#include "agents/context.hpp"

#include <algorithm>

namespace nv::agents {

Context Context::WithTimeout(std::chrono::milliseconds d) const {
  Context child = *this;
  auto until = Clock::now() + d;
  child.deadline = deadline ? std::min(*deadline, until) : until;
  return child;
}

std::optional<std::chrono::milliseconds> Context::Remaining() const {
  if (!deadline) return std::nullopt;
  // Rounds up, so 0.4 ms left gives 1 ms and zero means the deadline has really come.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool Context::Done() const {
  if (stop.stop_requested()) return true;
  return deadline && Clock::now() >= *deadline;
}

// Meaningful only once Done() is true; a stop request takes precedence over a passed deadline.
std::string Context::ErrText() const {
  if (stop.stop_requested()) return "context canceled";
  return "context deadline exceeded";
}

}  // namespace nv::agents
