/*
 * Implements the ownership rules and lookups behind a tagged 16-byte value. The last byte of a
 * value says which union member is live, so copying, destroying and comparing decide by kind
 * before they touch the payload. Moves take the raw bytes and null the source, which leaves each
 * heap block with one owner. Writing by key or appending turns a value of another kind into an
 * empty container first, then hands over to the map or list inside. Map lookups, inserts and
 * equality all rest on one linear scan over members in insertion order.
 */
#include "doc/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace nv::doc {

// Overwrites the bytes without freeing anything, so it may only run on a Str that owns no heap
// block, as in the constructors.
void Str::assign(std::string_view s) {
  clear_bytes();
  if (s.size() <= kInline) {
    if (!s.empty()) std::memcpy(b_, s.data(), s.size());
    // An inline length is 0 to 14, so this byte can't be mistaken for the 0xFF heap marker.
    b_[14] = static_cast<unsigned char>(s.size());
    return;
  }
  char* p = static_cast<char*>(std::malloc(s.size()));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, s.data(), s.size());
  uint32_t n = static_cast<uint32_t>(s.size());
  // Heap layout: pointer in bytes 0 to 7, length in bytes 8 to 11, marker in byte 14.
  std::memcpy(b_, &p, sizeof p);
  std::memcpy(b_ + 8, &n, 4);
  b_[14] = kHeap;
}

void Str::release() noexcept {
  if (is_heap()) std::free(const_cast<char*>(heap_ptr()));
  clear_bytes();
}

Value Value::EmptyMap() { return Value(Map{}); }

Value Value::NumberText(std::string_view text) {
  Value v{Str(text)};
  // The constructor tagged the value as String; only the tag changes, since both kinds store their
  // text in str_.
  v.raw_[15] = static_cast<unsigned char>(Kind::Number);
  return v;
}

Value::Value(const Value& o) {
  set_null();
  switch (o.kind()) {
    case Kind::String:
    case Kind::Number:
      new (&str_) Str(o.str_);
      break;
    case Kind::List:
      new (&list_) List(o.list_);
      break;
    case Kind::Map:
      new (&map_) Map(o.map_);
      break;
    default:
      u_ = o.u_;
  }
  // Str's constructor leaves byte 15 alone, so the tag has to be copied separately.
  raw_[15] = o.raw_[15];
}

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    // The copy is finished before the old content goes, so a failed allocation leaves this value
    // unchanged and o may sit inside its tree.
    Value tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // o may live inside this value's own tree (v = std::move(v["x"])): take it first.
    Value tmp;
    std::memcpy(static_cast<void*>(&tmp), &o, sizeof tmp);
    // Without this, destroy() would also free what tmp now holds when o is a descendant.
    o.set_null();
    destroy();
    std::memcpy(static_cast<void*>(this), &tmp, sizeof tmp);
    // The bytes now belong to this value; tmp's destructor must not free them again.
    tmp.set_null();
  }
  return *this;
}

void Value::destroy() noexcept {
  switch (kind()) {
    case Kind::String:
    case Kind::Number:
      str_.~Str();
      break;
    case Kind::List:
      list_.~List();
      break;
    case Kind::Map:
      map_.~Map();
      break;
    default:
      break;
  }
  set_null();
}

namespace {

// Casting a double outside the int64 range (or NaN) is undefined behaviour;
// clamp instead.
int64_t Truncate(double d) noexcept {
  if (std::isnan(d)) return 0;
  // INT64_MAX has no exact double, so the upper test is >= 2^63, while -2^63 is exact and may be
  // cast.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t Value::as_int() const noexcept {
  switch (kind()) {
    case Kind::Int:
      return u_.i;
    case Kind::Double:
      return Truncate(u_.d);
    case Kind::Number: {
      auto s = str_.view();
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      // The integer must use up the whole text: "2.50" stops at the dot and goes through the
      // double 2.5 to give 2. Plain integers skip the double, which would round 9007199254740993.
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
      return Truncate(as_double());
    }
    default:
      return 0;
  }
}

double Value::as_double() const noexcept {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(u_.i);
    case Kind::Double:
      return u_.d;
    case Kind::Number: {
      auto s = str_.view();
      double v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      return v;
    }
    default:
      return 0;
  }
}

// The kind isn't checked here; on a scalar the payload bytes would be taken for a block pointer.
const List& Value::as_list() const { return list_; }
List& Value::as_list() { return list_; }
const Map& Value::as_map() const { return map_; }
Map& Value::as_map() { return map_; }

const Value* Value::find(std::string_view key) const noexcept {
  return kind() == Kind::Map ? map_.find(key) : nullptr;
}
Value* Value::find(std::string_view key) noexcept {
  return kind() == Kind::Map ? map_.find(key) : nullptr;
}

Value& Value::operator[](std::string_view key) {
  if (kind() != Kind::Map) *this = EmptyMap();
  return map_[key];
}

// v is taken by value, so an argument from this value's own tree is copied or moved out before the
// tree is replaced.
void Value::push_back(Value v) {
  if (kind() != Kind::List) *this = EmptyList();
  list_.push_back(std::move(v));
}

size_t Value::size() const noexcept {
  if (kind() == Kind::List) return list_.size();
  if (kind() == Kind::Map) return map_.size();
  return 0;
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.is_number() && b.is_number()) {
    // Two Ints compare exactly, because distinct values above 2^53 can become the same double.
    if (a.kind() == Kind::Int && b.kind() == Kind::Int) return a.u_.i == b.u_.i;
    return a.as_double() == b.as_double();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.u_.b == b.u_.b;
    case Kind::String:
      return a.str_.view() == b.str_.view();
    case Kind::List:
      return a.list_ == b.list_;
    case Kind::Map:
      return a.map_ == b.map_;
    default:
      return false;
  }
}

std::string_view Value::KindName(Kind k) noexcept {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Int:
    case Kind::Double:
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::List: return "array";
    case Kind::Map: return "object";
  }
  return "unknown";
}

// Going through set() means a repeated key keeps its first position and takes the last value: a=1,
// b=2, a=3 gives a=3, b=2.
Map::Map(std::initializer_list<std::pair<std::string_view, Value>> init) {
  members_.reserve(init.size());
  for (const auto& [k, v] : init) set(k, v);
}

// Returns the first match, so it hides later duplicates made by append().
const Value* Map::find(std::string_view key) const noexcept {
  for (const auto& m : members_)
    if (m.key.view() == key) return &m.value;
  return nullptr;
}

Value* Map::find(std::string_view key) noexcept {
  for (auto& m : members_)
    if (m.key.view() == key) return &m.value;
  return nullptr;
}

// The reference points into the member block, so adding another key may invalidate it.
Value& Map::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return members_.emplace_back(MapKey(key), Value()).value;
}

void Map::set(std::string_view key, Value v) { (*this)[key] = std::move(v); }

bool Map::erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(),
                         [&](const Member& m) { return m.key.view() == key; });
  if (it == members_.end()) return false;
  // Removes the first match only; a duplicate further on then becomes the one find() returns.
  members_.erase(it);
  return true;
}

void Map::sort_by_key() {
  // Stability keeps duplicates in their relative order, so find() still picks the same one after
  // sorting.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.key.view() < b.key.view(); });
}

bool operator==(const Map& a, const Map& b) noexcept {
  if (a.size() != b.size()) return false;
  for (const auto& m : a) {
    // A missing key differs from a member that is null: the first gives nullptr, the second a null
    // Value.
    const Value* o = b.find(m.key.view());
    if (o == nullptr || !(*o == m.value)) return false;
  }
  return true;
}

}  // namespace nv::doc
