// The name of a map member, in one pointer. The maps of a large answer are
// records that repeat the same few dozen names hundreds of thousands of
// times, so names are interned: one shared, immortal copy per distinct name.
// The intern table is capped (a map keyed by millions of ids must not grow it
// without bound); past the cap a name is a private copy, told apart by the
// pointer's low bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace nv::doc {

namespace detail {

/// The stored form of a name: its length as a uint32, then its bytes.
/// Interned names and private copies are both 8-byte aligned.
inline std::string_view NameView(const char* p) noexcept {
  uint32_t n;
  std::memcpy(&n, p, sizeof n);
  return {p + sizeof n, n};
}

/// The shared copy of `name` (thread-safe), or nullptr when the table is full
/// or the name too long to be worth sharing.
const char* InternName(std::string_view name);
/// A private copy, to be freed with FreeName.
const char* CopyName(std::string_view name);
void FreeName(const char* p) noexcept;
/// The empty name, shared and never freed.
alignas(8) inline constexpr char kEmptyName[8] = {};
inline const char* EmptyName() noexcept { return kEmptyName; }

}  // namespace detail

class MapKey {
 public:
  MapKey() noexcept : p_(Bits(detail::EmptyName())) {}
  explicit MapKey(std::string_view name) {
    if (const char* shared = detail::InternName(name))
      p_ = Bits(shared);
    else
      p_ = Bits(detail::CopyName(name)) | kOwned;
  }
  MapKey(const MapKey& o) : p_(o.p_) {
    if (o.owned()) p_ = Bits(detail::CopyName(o.view())) | kOwned;
  }
  MapKey(MapKey&& o) noexcept : p_(std::exchange(o.p_, Bits(detail::EmptyName()))) {}
  MapKey& operator=(const MapKey& o) {
    if (this != &o) {
      MapKey tmp(o);
      swap(tmp);
    }
    return *this;
  }
  MapKey& operator=(MapKey&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::exchange(o.p_, Bits(detail::EmptyName()));
    }
    return *this;
  }
  ~MapKey() { release(); }

  std::string_view view() const noexcept { return detail::NameView(ptr()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit by design
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  void swap(MapKey& o) noexcept { std::swap(p_, o.p_); }

  friend bool operator==(const MapKey& a, const MapKey& b) noexcept {
    return a.p_ == b.p_ || a.view() == b.view();
  }
  friend bool operator==(const MapKey& a, std::string_view b) noexcept { return a.view() == b; }
  friend auto operator<=>(const MapKey& a, const MapKey& b) noexcept { return a.view() <=> b.view(); }

 private:
  static constexpr uintptr_t kOwned = 1;
  static uintptr_t Bits(const char* p) noexcept { return reinterpret_cast<uintptr_t>(p); }
  bool owned() const noexcept { return (p_ & kOwned) != 0; }
  const char* ptr() const noexcept { return reinterpret_cast<const char*>(p_ & ~kOwned); }
  void release() noexcept {
    if (owned()) detail::FreeName(ptr());
    p_ = Bits(detail::EmptyName());
  }

  uintptr_t p_;
};
static_assert(sizeof(MapKey) == 8);

}  // namespace nv::doc
