#include "sys/large_buffer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nv::sys {
namespace {

// Whether the kernel would back the mapping holding `p` with huge pages
// ("THPeligible" in /proc/self/smaps); -1 when no mapping holds it.
int HugePageEligible(const void* p) {
  auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("THPeligible:")) {
      return std::stoi(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

bool KernelOffersHugePages() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(f, modes);
  return !modes.empty() && modes.find("[never]") == std::string::npos;
}

TEST(LargeBuffer, KeepsTheTextAndAdvisesHugePagesForLargeBuffersOnly) {
  std::string s = "kept";
  ReserveLarge(s, 32 << 20);
  EXPECT_EQ(s, "kept");
  EXPECT_GE(s.capacity(), size_t{32} << 20);
  std::string small = "small";
  ReserveLarge(small, 64 << 10);
  EXPECT_EQ(small, "small");
  EXPECT_GE(small.capacity(), size_t{64} << 10);
  if (!KernelOffersHugePages()) GTEST_SKIP() << "this kernel has transparent huge pages switched off";
  EXPECT_EQ(HugePageEligible(s.data() + (8 << 20)), 1);
}

// The sanitizers bring their own allocator, which has no heap to grow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NV_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NV_OWN_ALLOCATOR 1
#endif
#endif
#ifndef NV_OWN_ALLOCATOR
TEST(LargeBuffer, AHeapReservationServesSmallAllocationsFromHugePagesAndEnds) {
  auto brk = [] { return reinterpret_cast<uintptr_t>(::sbrk(0)); };
  uintptr_t start = brk();
  std::vector<std::unique_ptr<char[]>> blocks;
  {
    HeapReservation heap(64 << 20);
    for (int i = 0; i < 20000; ++i) blocks.emplace_back(new char[1000]);
    if (KernelOffersHugePages()) {
      EXPECT_EQ(HugePageEligible(blocks[10000].get()), 1);
    }
  }
  // Ended, the heap gives back what the program no longer uses, as before.
  blocks.clear();
  blocks.shrink_to_fit();
  EXPECT_LT(brk(), start + (uintptr_t{4} << 20)) << "the heap kept " << (brk() - start) << " bytes";
}
#endif

}  // namespace
}  // namespace nv::sys
