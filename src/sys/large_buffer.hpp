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

/// Readies the heap for about `size` bytes of small allocations to come (a
/// document read from a large text): the heap grows by that much in one step,
/// backed by 2 MiB pages where offered, instead of a page fault every 4 KiB.
/// Does nothing for small sizes, or after its first use in the process.
void ReserveHeap(size_t size);

/// Gives the whole pages in [from, to) back to the system: private memory
/// nobody reads again (text already read) reads as zeros afterwards and no
/// longer counts against the process.
void ReleasePages(const void* from, const void* to);

}  // namespace nv::sys
