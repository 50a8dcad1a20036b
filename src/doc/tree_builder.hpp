// Shared by the JSON and YAML readers, which both build values without
// recursion: finished children wait on a stack and move into their container
// when it closes, so every container gets one exact-size block.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "doc/value.hpp"

namespace nv::doc::detail {

/// Finished values waiting for their container. They leave it by memcpy: a
/// Value is relocatable (its own move is a memcpy that nulls the source), so
/// values get into their container without a move and a destructor call
/// each, which is measurable on answers of millions of values. The stack is a
/// List's block: the outermost list (typically an answer's hundreds of
/// thousands of records) takes it whole instead of a copy.
class ValueStack {
 public:
  ValueStack() : h_(ResizeBlock(nullptr, sizeof(Value), kInitial)) {}
  ~ValueStack();  // destroys the leftovers of a failed parse
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;

  template <class... Args>
  void Emplace(Args&&... args) {
    if (h_->size == h_->capacity) {
      Value v(std::forward<Args>(args)...);  // built before the slots move
      h_ = ResizeBlock(h_, sizeof(Value), size_t{h_->capacity} * 2);
      new (Slots() + h_->size) Value(std::move(v));
    } else {
      new (Slots() + h_->size) Value(std::forward<Args>(args)...);
    }
    ++h_->size;
  }
  size_t size() const { return h_->size; }
  Value& back() { return Slots()[h_->size - 1]; }

  /// Moves the values from `first` on into a new list and drops them.
  Value PopList(size_t first);
  /// Moves the values from `first` on, with keys[key_first..], into a new map
  /// and drops both. A repeated key keeps its first position and takes the
  /// last value.
  Value PopMap(std::vector<MapKey>& keys, size_t key_first, size_t first);

 private:
  static constexpr size_t kInitial = 64;
  Value* Slots() { return reinterpret_cast<Value*>(h_ + 1); }

  BlockHead* h_;
};

}  // namespace nv::doc::detail
