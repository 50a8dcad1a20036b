// The document value: the one dynamically typed value every part of the
// program passes around (decoded API answers, settings, config files,
// JMESPath results). A value is 16 bytes; short strings live inline, a list
// or map is one pointer to one heap block, and map keys are shared names, so
// a large decoded answer costs little more memory than its JSON text.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "doc/compact_vector.hpp"
#include "doc/map_key.hpp"

namespace nv::doc {

enum class Kind : uint8_t {
  Null,
  Bool,
  Int,     // exact 64-bit integer
  Double,  // IEEE double
  String,
  List,
  Map,
  Number,  // a number kept as its literal text (JSON read with keep_number_text)
};

/// Compact immutable string: up to 14 bytes inline, longer ones on the heap.
/// Byte 15 is left to an embedding Value for its kind tag.
class Str {
 public:
  Str() noexcept { clear_bytes(); }
  Str(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  Str(const char* s) : Str(std::string_view(s)) {}
  Str(const std::string& s) : Str(std::string_view(s)) {}
  Str(const Str& o) { assign(o.view()); }
  Str(Str&& o) noexcept { std::memcpy(b_, o.b_, 15); o.clear_bytes(); }
  Str& operator=(const Str& o) {
    if (this != &o) { Str tmp(o); swap(tmp); }
    return *this;
  }
  Str& operator=(Str&& o) noexcept {
    if (this != &o) { release(); std::memcpy(b_, o.b_, 15); o.clear_bytes(); }
    return *this;
  }
  ~Str() { release(); }

  std::string_view view() const noexcept {
    if (is_heap()) return {heap_ptr(), heap_len()};
    return {reinterpret_cast<const char*>(b_), b_[14]};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  void swap(Str& o) noexcept {
    unsigned char t[15];
    std::memcpy(t, b_, 15); std::memcpy(b_, o.b_, 15); std::memcpy(o.b_, t, 15);
  }
  friend bool operator==(const Str& a, const Str& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Str& a, std::string_view b) noexcept { return a.view() == b; }
  friend auto operator<=>(const Str& a, const Str& b) noexcept { return a.view() <=> b.view(); }

 private:
  friend class Value;
  static constexpr unsigned char kHeap = 0xFF;
  static constexpr size_t kInline = 14;
  bool is_heap() const noexcept { return b_[14] == kHeap; }
  const char* heap_ptr() const noexcept { char* p; std::memcpy(&p, b_, sizeof p); return p; }
  uint32_t heap_len() const noexcept { uint32_t n; std::memcpy(&n, b_ + 8, 4); return n; }
  void clear_bytes() noexcept { std::memset(b_, 0, 15); }
  void assign(std::string_view s);
  void release() noexcept;

  // Byte 15 is never touched here: an embedding Value keeps its kind tag there.
  alignas(8) unsigned char b_[16];
};

class Value;

namespace detail {
class ValueStack;
}  // namespace detail

/// A list of values: the subset of std::vector the program uses, in 8 bytes.
class List : public detail::CompactVector<Value> {
 public:
  using CompactVector::CompactVector;

 private:
  friend class detail::ValueStack;
  /// Takes over a block of values the readers built.
  static List Adopt(detail::BlockHead* h) noexcept {
    List l;
    l.h_ = h;
    return l;
  }
};

/// A map that keeps insertion order; writers sort keys where the output needs it.
/// Lookups are linear: the maps of API answers and settings are small.
class Map {
 public:
  struct Member;  // {MapKey key; Value value;}, defined after Value
  using Key = MapKey;
  using iterator = Member*;
  using const_iterator = const Member*;

  Map() = default;
  Map(std::initializer_list<std::pair<std::string_view, Value>> init);

  size_t size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }
  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept;
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept;
  void reserve(size_t n) { members_.reserve(n); }

  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  /// The member's value, inserted as null when missing.
  Value& operator[](std::string_view key);
  /// Replaces an existing member's value or appends a new member.
  void set(std::string_view key, Value v);
  /// Appends without looking for an existing key (the caller knows it is new).
  void append(std::string_view key, Value v);
  void append(MapKey key, Value v);
  bool erase(std::string_view key);
  /// Sorts members by key in ascending byte order (stable).
  void sort_by_key();

  friend bool operator==(const Map& a, const Map& b) noexcept;  // order-insensitive

 private:
  detail::CompactVector<Member> members_;
};

class Value {
 public:
  Value() noexcept { set_null(); }
  Value(std::nullptr_t) noexcept { set_null(); }  // NOLINT
  Value(bool v) noexcept { set_null(); u_.b = v; raw_[15] = static_cast<unsigned char>(Kind::Bool); }  // NOLINT
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) noexcept {  // NOLINT
    set_null();
    u_.i = static_cast<int64_t>(v);
    raw_[15] = static_cast<unsigned char>(Kind::Int);
  }
  Value(double v) noexcept { set_null(); u_.d = v; raw_[15] = static_cast<unsigned char>(Kind::Double); }  // NOLINT
  Value(float v) noexcept : Value(static_cast<double>(v)) {}                // NOLINT
  Value(std::string_view s) : str_(s) { raw_[15] = static_cast<unsigned char>(Kind::String); }          // NOLINT
  Value(const char* s) : Value(std::string_view(s)) {}                  // NOLINT
  Value(const std::string& s) : Value(std::string_view(s)) {}           // NOLINT
  Value(Str s) noexcept : str_(std::move(s)) { raw_[15] = static_cast<unsigned char>(Kind::String); }   // NOLINT
  Value(List l) noexcept { set_null(); new (&list_) List(std::move(l)); raw_[15] = static_cast<unsigned char>(Kind::List); }  // NOLINT
  Value(Map m) noexcept { set_null(); new (&map_) Map(std::move(m)); raw_[15] = static_cast<unsigned char>(Kind::Map); }     // NOLINT
  /// A number that keeps its literal text (written back verbatim).
  static Value NumberText(std::string_view text);
  static Value EmptyList() { return Value(List{}); }
  static Value EmptyMap();

  Value(const Value& o);
  Value(Value&& o) noexcept { std::memcpy(static_cast<void*>(this), &o, sizeof *this); o.set_null(); }
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value() { destroy(); }

  Kind kind() const noexcept { return static_cast<Kind>(raw_[15]); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_int() const noexcept { return kind() == Kind::Int; }
  bool is_double() const noexcept { return kind() == Kind::Double; }
  /// Int, Double or Number.
  bool is_number() const noexcept {
    return kind() == Kind::Int || kind() == Kind::Double || kind() == Kind::Number;
  }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_list() const noexcept { return kind() == Kind::List; }
  bool is_map() const noexcept { return kind() == Kind::Map; }
  /// Scalars: null, bool, numbers, strings.
  bool is_scalar() const noexcept { return !is_list() && !is_map(); }

  bool as_bool() const noexcept { return kind() == Kind::Bool && u_.b; }
  /// Int as is; Double truncated; Number parsed; anything else 0.
  int64_t as_int() const noexcept;
  /// Any number kind as a double; anything else 0.
  double as_double() const noexcept;
  /// String text, or the literal text of a Number; empty for other kinds.
  std::string_view as_string() const noexcept {
    return (kind() == Kind::String || kind() == Kind::Number) ? str_.view() : std::string_view{};
  }
  const List& as_list() const;  // precondition: is_list()
  List& as_list();
  const Map& as_map() const;  // precondition: is_map()
  Map& as_map();

  /// Member of a map; nullptr when this is not a map or has no such member.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  /// Member of a map, created as null when missing; a non-map becomes an empty map first.
  Value& operator[](std::string_view key);
  /// Appends to a list; a non-list becomes an empty list first.
  void push_back(Value v);
  /// Elements of a list or members of a map; 0 for scalars.
  size_t size() const noexcept;

  /// Deep equality; numbers of any kind compare by numeric value.
  friend bool operator==(const Value& a, const Value& b) noexcept;

  /// Name of a kind as used in messages ("null", "boolean", "number", ...).
  static std::string_view KindName(Kind k) noexcept;

 private:
  void set_null() noexcept { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  void destroy() noexcept;

  union U {
    bool b;
    int64_t i;
    double d;
  };
  // A List or Map is its block pointer, kept right here: one allocation per
  // container, not two.
  union {
    U u_;
    Str str_;
    List list_;
    Map map_;
    unsigned char raw_[16];  // raw_[15] is the kind tag; a Str leaves it alone
  };
};
static_assert(sizeof(Value) == 16);

struct Map::Member {
  MapKey key;
  Value value;
};
static_assert(sizeof(Map::Member) == 24);

inline Map::iterator Map::end() noexcept { return members_.end(); }
inline Map::const_iterator Map::end() const noexcept { return members_.end(); }
inline void Map::append(std::string_view key, Value v) { members_.emplace_back(MapKey(key), std::move(v)); }
inline void Map::append(MapKey key, Value v) { members_.emplace_back(std::move(key), std::move(v)); }

}  // namespace nv::doc
