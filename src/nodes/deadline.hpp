// The one deadline of the add-node command's waits, on the program's clock so
// that tests move time instead of waiting.
#pragma once

#include <chrono>

#include "sys/clock.hpp"

namespace nv::nodes {

struct Deadline {
  sys::Clock* clock = nullptr;
  sys::Clock::SteadyTime at{};

  static Deadline After(sys::Clock& clock, std::chrono::nanoseconds d) {
    return Deadline{&clock, clock.SteadyNow() + d};
  }
  bool Expired() const { return clock->SteadyNow() >= at; }
  std::chrono::nanoseconds Remaining() const { return at - clock->SteadyNow(); }
};

}  // namespace nv::nodes
