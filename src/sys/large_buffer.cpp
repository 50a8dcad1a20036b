#include "sys/large_buffer.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace nv::sys {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Below this the few faults are cheaper than the advice.
constexpr size_t kLarge = size_t{8} << 20;
// The most the heap is grown by ahead of use.
constexpr size_t kMaxHeapReserve = size_t{256} << 20;

// Only whole huge pages inside [begin, end) are advised. The advice is a hint:
// without transparent huge pages it fails and nothing else changes.
void AdviseHugePages(uintptr_t begin, uintptr_t end) {
  uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Larger than the free room of a heap this early; below the mapping threshold it is given.
constexpr size_t kProbe = size_t{2} << 20;
constexpr int kDefaultMmapThreshold = 128 * 1024;

uintptr_t Break() { return reinterpret_cast<uintptr_t>(::sbrk(0)); }

}  // namespace

void ReserveLarge(std::string& s, size_t size) {
  if (size <= s.capacity()) return;
  s.reserve(size);
  if (s.capacity() < kLarge) return;
  auto begin = reinterpret_cast<uintptr_t>(s.data());
  AdviseHugePages(begin, begin + s.capacity());
}

void ReserveHeap(size_t size) {
  static std::atomic<bool> done{false};
  if (size < kLarge || done.exchange(true)) return;
  size = std::min(size, kMaxHeapReserve);
  // malloc grows the heap by what a request lacks plus M_TOP_PAD, and keeps
  // M_TOP_PAD when it trims. One request larger than any free room makes it
  // grow by `size` now, where the new pages can be advised. The request must
  // come from the heap, not a mapping of its own: the mapping threshold is
  // raised for it and then set back to malloc's default.
  ::mallopt(M_TOP_PAD, static_cast<int>(size));
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kProbe * 2));
  uintptr_t before = Break();
  // Through a volatile pointer: an unused malloc and free may be left out.
  void* volatile probe = std::malloc(kProbe);
  std::free(probe);  // which trims the heap back to M_TOP_PAD of room
  uintptr_t after = Break();
  ::mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  if (after > before) AdviseHugePages(before, after);
}

void ReleasePages(const void* from, const void* to) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace nv::sys
