/*
 * Allocates or resizes a container's single heap block, header and elements together.
 */
#include "doc/compact_vector.hpp"

namespace nv::doc::detail {

BlockHead* ResizeBlock(BlockHead* head, size_t elem_size, size_t capacity) {
  if (capacity > UINT32_MAX) throw std::length_error("container too large");
  // If this fails, the old block stays valid and with the caller.
  auto* p = static_cast<BlockHead*>(std::realloc(head, sizeof(BlockHead) + capacity * elem_size));
  if (p == nullptr) throw std::bad_alloc();
  if (head == nullptr) p->size = 0;
  p->capacity = static_cast<uint32_t>(capacity);
  return p;
}

}  // namespace nv::doc::detail
