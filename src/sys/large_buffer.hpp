// Room for large in-memory data: an API answer of tens of megabytes, and the
// document read from it.
#pragma once

#include <cstddef>
#include <string>

namespace nv::sys {

/// Makes `s` able to hold `size` bytes without moving. A large buffer is
/// backed by 2 MiB pages where the kernel offers them: filling 4 KiB pages one
/// fault at a time costs more than copying the data in.
void ReserveLarge(std::string& s, size_t size);

/// While it lives, the heap is ready for about `size` bytes of small
/// allocations (a document read from a large text): it has grown by that much
/// in one step, backed by 2 MiB pages where the kernel offers them, instead of
/// a page fault every 4 KiB. Afterwards malloc grows and trims as before, so a
/// long-running process keeps no more than it uses. Small sizes reserve
/// nothing, nor does a second reservation while one lives.
class HeapReservation {
 public:
  explicit HeapReservation(size_t size);
  ~HeapReservation();
  HeapReservation(const HeapReservation&) = delete;
  HeapReservation& operator=(const HeapReservation&) = delete;

 private:
  bool held_ = false;
};

/// Gives the whole pages in [from, to) back to the system: private memory
/// nobody reads again (text already read) reads as zeros afterwards and no
/// longer counts against the process.
void ReleasePages(const void* from, const void* to);

}  // namespace nv::sys
