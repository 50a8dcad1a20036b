// Shared by the JSON and YAML readers, which both build values without
// recursion: finished children wait on a stack and move into their container
// when it closes, so every container gets an exact-size vector.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "doc/value.hpp"

namespace nv::doc::detail {

/// Finished values waiting for their container. They are kept as raw bytes:
/// a Value is relocatable by memcpy (its own move is a memcpy that nulls the
/// source), so values get on and off this stack without a constructor or
/// destructor call each, which is measurable on answers of millions of values.
class ValueStack {
 public:
  ValueStack() { slots_.reserve(64); }
  ~ValueStack() {
    for (Slot& s : slots_) At(s).~Value();  // leftovers of a failed parse
  }
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;

  template <class... Args>
  void Emplace(Args&&... args) {
    slots_.emplace_back();
    new (slots_.back().bytes) Value(std::forward<Args>(args)...);
  }
  size_t size() const { return slots_.size(); }
  Value& back() { return At(slots_.back()); }

  /// Moves the values from `first` on into a new list and drops them.
  Value PopList(size_t first);
  /// Moves the values from `first` on, with keys[key_first..], into a new map
  /// and drops both. A repeated key keeps its first position and takes the
  /// last value.
  Value PopMap(std::vector<Str>& keys, size_t key_first, size_t first);

 private:
  struct Slot {
    alignas(Value) unsigned char bytes[sizeof(Value)];
  };
  static Value& At(Slot& s) { return *std::launder(reinterpret_cast<Value*>(s.bytes)); }

  std::vector<Slot> slots_;
};

}  // namespace nv::doc::detail
