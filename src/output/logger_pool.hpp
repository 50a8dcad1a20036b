// Reusable byte buffers for log lines, so that verbose logging does not
// allocate a fresh buffer per event. One small free list per thread: no lock,
// and a buffer never travels between threads.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nv::output::log_pool {

inline constexpr size_t kInitialCapacity = 100;
// A buffer that grew past this (a huge logged body) is dropped, not kept:
// holding on to it would pin that memory for the rest of the run.
inline constexpr size_t kMaxKeptCapacity = 64 * 1024;
inline constexpr size_t kMaxKept = 4;

inline std::vector<std::string>& FreeList() {
  thread_local std::vector<std::string> free;
  return free;
}

inline std::string Take() {
  auto& free = FreeList();
  if (free.empty()) {
    std::string s;
    s.reserve(kInitialCapacity);
    return s;
  }
  std::string s = std::move(free.back());
  free.pop_back();
  s.clear();
  return s;
}

inline void Give(std::string&& s) {
  auto& free = FreeList();
  if (s.capacity() > kMaxKeptCapacity || free.size() >= kMaxKept) return;
  free.push_back(std::move(s));
}

}  // namespace nv::output::log_pool
