#include "doc/tree_builder.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace nv::doc::detail {
namespace {

// Maps above this many members find repeated keys through a hash table;
// smaller ones (nearly all of them) through a filter and a linear look.
constexpr size_t kLinearLimit = 16;

}  // namespace

ValueStack::~ValueStack() {
  for (size_t i = 0; i < h_->size; ++i) Slots()[i].~Value();
  std::free(h_);
}

Value ValueStack::PopList(size_t first) {
  size_t n = h_->size - first;
  if (n == 0) return Value::EmptyList();
  if (first == 0) {
    // Every value on the stack is the list's: it takes the block, trimmed to
    // size, and the stack starts a new one.
    BlockHead* whole = h_;
    h_ = ResizeBlock(nullptr, sizeof(Value), kInitial);
    if (void* p = std::realloc(whole, sizeof(BlockHead) + n * sizeof(Value))) {
      whole = static_cast<BlockHead*>(p);
      whole->capacity = static_cast<uint32_t>(n);
    }
    return Value(List::Adopt(whole));
  }
  List list(n);  // nulls own nothing, so copying over them loses nothing
  std::memcpy(static_cast<void*>(list.data()), Slots() + first, n * sizeof(Value));
  h_->size = static_cast<uint32_t>(first);
  return Value(std::move(list));
}

Value ValueStack::PopMap(std::vector<MapKey>& keys, size_t key_first, size_t first) {
  size_t n = h_->size - first;
  Map map;
  map.reserve(n);
  if (n <= kLinearLimit) {
    // A 64-bit filter over length and end bytes: most keys are plainly new,
    // and only a possible repeat pays for the linear look.
    uint64_t filter = 0;
    for (size_t i = 0; i < n; ++i) {
      MapKey& key = keys[key_first + i];
      Value& v = Slots()[first + i];
      std::string_view k = key.view();
      unsigned h = static_cast<unsigned>(k.size()) * 31;
      if (!k.empty()) h += static_cast<unsigned char>(k.front()) * 7u + static_cast<unsigned char>(k.back());
      uint64_t bit = uint64_t{1} << (h & 63);
      Value* seen = (filter & bit) != 0 ? map.find(k) : nullptr;
      filter |= bit;
      if (seen != nullptr)
        *seen = std::move(v);
      else
        map.append(std::move(key), std::move(v));
    }
  } else {
    // The views point into the map's own members, which never move: the map
    // already has room for all n of them.
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      MapKey& key = keys[key_first + i];
      Value& v = Slots()[first + i];
      if (auto it = index.find(key.view()); it != index.end()) {
        (map.begin() + static_cast<ptrdiff_t>(it->second))->value = std::move(v);
        continue;
      }
      map.append(std::move(key), std::move(v));
      index.emplace((map.end() - 1)->key.view(), map.size() - 1);
    }
  }
  // Every value was moved out, leaving nulls: nothing to destroy.
  h_->size = static_cast<uint32_t>(first);
  keys.erase(keys.begin() + static_cast<ptrdiff_t>(key_first), keys.end());
  return Value(std::move(map));
}

}  // namespace nv::doc::detail
