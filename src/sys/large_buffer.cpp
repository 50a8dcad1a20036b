#include "sys/large_buffer.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// Below malloc's smallest threshold for mapping a request apart; enough of
// them to use up the free room a heap has before it grows.
constexpr size_t kProbe = size_t{120} << 10;
constexpr size_t kMaxProbes = 64;
// malloc's own growth step (mallopt(3)).
constexpr int kDefaultTopPad = 128 * 1024;

std::atomic<bool> reserving{false};

uintptr_t Break() { return reinterpret_cast<uintptr_t>(::sbrk(0)); }

}  // namespace

void ReserveLarge(std::string& s, size_t size) {
  if (size <= s.capacity()) return;
  s.reserve(size);
  if (s.capacity() < kLarge) return;
  auto begin = reinterpret_cast<uintptr_t>(s.data());
  AdviseHugePages(begin, begin + s.capacity());
}

HeapReservation::HeapReservation(size_t size) {
  if (size < kLarge || reserving.exchange(true)) return;
  held_ = true;
  size = std::min(size, kMaxHeapReserve);
  // malloc grows the heap by what a request lacks plus M_TOP_PAD, and keeps
  // M_TOP_PAD when it trims. Requests taken until the heap grows make it grow
  // by `size` now, where the new pages can be advised. Each stays below the
  // size from which malloc maps a request apart (128 KiB at least). Setting
  // M_TOP_PAD also fixes that size where it stands for the rest of the run
  // (glibc stops adjusting it), which large reads do not mind.
  ::mallopt(M_TOP_PAD, static_cast<int>(size));
  const uintptr_t before = Break();
  std::vector<void*> probes;
  while (Break() == before && probes.size() < kMaxProbes) {
    void* p = std::malloc(kProbe);
    if (p == nullptr) break;
    probes.push_back(p);
  }
  for (void* p : probes) std::free(p);  // which trims the heap back to M_TOP_PAD of room
  const uintptr_t after = Break();
  if (after > before) AdviseHugePages(before, after);
}

HeapReservation::~HeapReservation() {
  if (!held_) return;
  ::mallopt(M_TOP_PAD, kDefaultTopPad);
  reserving = false;
}

void ReleasePages(const void* from, const void* to) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace nv::sys
