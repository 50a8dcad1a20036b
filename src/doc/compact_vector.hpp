// The storage behind doc::List and doc::Map: a vector in one pointer.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

namespace nv::doc::detail {

/// The head of a container's heap block; the elements follow it.
struct BlockHead {
  uint32_t size;
  uint32_t capacity;
};

/// `head`'s block reallocated for `capacity` elements of `elem_size` bytes (a
/// new block when `head` is null). Throws std::bad_alloc, or std::length_error
/// past 2^32 - 1 elements.
BlockHead* ResizeBlock(BlockHead* head, size_t elem_size, size_t capacity);

/// The storage of a List or a Map: one pointer, null while nothing was ever
/// stored, else a single heap block holding size, capacity and the elements.
/// A std::vector would be a separate 24-byte object plus its buffer, and a
/// large answer has a container for every record. Elements move by memcpy
/// (realloc included): Value and Map::Member are relocatable, which is what
/// lets Value move by memcpy too.
template <class T>
class CompactVector {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CompactVector() noexcept = default;
  /// `n` default values.
  explicit CompactVector(size_t n) : CompactVector() { resize(n); }
  CompactVector(std::initializer_list<T> init) : CompactVector() {
    reserve(init.size());
    for (const T& v : init) Place(v);
  }
  template <std::input_iterator It>
  CompactVector(It first, It last) : CompactVector() {
    if constexpr (std::forward_iterator<It>) reserve(static_cast<size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  // The delegation makes the object complete before elements are copied, so
  // a copy that throws half-way is cleaned up by the destructor.
  CompactVector(const CompactVector& o) : CompactVector() {
    reserve(o.size());
    for (const T& v : o) Place(v);
  }
  CompactVector(CompactVector&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  CompactVector& operator=(const CompactVector& o) {
    if (this != &o) {
      CompactVector tmp(o);
      swap(tmp);
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& o) noexcept {
    // o may be an element's container inside this one: take it before freeing.
    detail::BlockHead* taken = std::exchange(o.h_, nullptr);
    if (taken != h_) Release();
    h_ = taken;
    return *this;
  }
  ~CompactVector() { Release(); }

  size_t size() const noexcept { return h_ != nullptr ? h_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  size_t capacity() const noexcept { return h_ != nullptr ? h_->capacity : 0; }
  T* data() noexcept { return h_ != nullptr ? reinterpret_cast<T*>(h_ + 1) : nullptr; }
  const T* data() const noexcept { return h_ != nullptr ? reinterpret_cast<const T*>(h_ + 1) : nullptr; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_t i) noexcept { return data()[i]; }
  const T& operator[](size_t i) const noexcept { return data()[i]; }
  T& at(size_t i) {
    if (i >= size()) throw std::out_of_range("index out of range");
    return data()[i];
  }
  const T& at(size_t i) const {
    if (i >= size()) throw std::out_of_range("index out of range");
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size() - 1]; }
  const T& back() const noexcept { return data()[size() - 1]; }

  /// Room for exactly `n` elements (never shrinks).
  void reserve(size_t n) {
    if (n > capacity()) h_ = ResizeBlock(h_, sizeof(T), n);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // The arguments may be elements of this container: build before growing.
      T tmp(std::forward<Args>(args)...);
      Grow(size() + 1);
      return Place(std::move(tmp));
    }
    return Place(std::forward<Args>(args)...);
  }
  void pop_back() noexcept {
    back().~T();
    --h_->size;
  }
  /// Inserts before `pos`; `v` is taken by value, so it may be an element.
  iterator insert(const_iterator pos, T v) {
    size_t i = static_cast<size_t>(pos - begin());
    if (size() == capacity()) Grow(size() + 1);
    T* p = data() + i;
    std::memmove(static_cast<void*>(p + 1), static_cast<const void*>(p), (size() - i) * sizeof(T));
    new (p) T(std::move(v));
    ++h_->size;
    return p;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    size_t i = static_cast<size_t>(first - begin());
    size_t n = static_cast<size_t>(last - first);
    if (n == 0) return begin() + i;
    T* p = data() + i;
    for (size_t k = 0; k < n; ++k) p[k].~T();
    std::memmove(static_cast<void*>(p), static_cast<const void*>(p + n), (size() - i - n) * sizeof(T));
    h_->size -= static_cast<uint32_t>(n);
    return p;
  }
  void resize(size_t n) {
    while (size() > n) pop_back();
    reserve(n);
    while (size() < n) Place();
  }
  void clear() noexcept {
    while (!empty()) pop_back();
  }
  void swap(CompactVector& o) noexcept { std::swap(h_, o.h_); }

  friend bool operator==(const CompactVector& a, const CompactVector& b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  // Doubling, from the size a first push_back needs.
  void Grow(size_t need) {
    static_assert(alignof(T) <= sizeof(BlockHead), "elements follow the head unpadded");
    size_t cap = capacity();
    reserve(cap * 2 > need ? cap * 2 : need);
  }
  // Constructs at the end; room is there.
  template <class... Args>
  T& Place(Args&&... args) {
    T* p = new (data() + size()) T(std::forward<Args>(args)...);
    ++h_->size;
    return *p;
  }
  void Release() noexcept {
    if (h_ == nullptr) return;
    T* p = data();
    for (size_t i = 0, n = h_->size; i < n; ++i) p[i].~T();
    std::free(h_);
    h_ = nullptr;
  }

 protected:
  BlockHead* h_ = nullptr;
};

}  // namespace nv::doc::detail
