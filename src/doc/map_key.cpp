#include "doc/map_key.hpp"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace nv::doc::detail {
namespace {

// What the shared names may cost at most: past either cap, new names become
// private copies (as costly as before interning, never wrong).
constexpr size_t kMaxNames = size_t{1} << 20;
constexpr size_t kMaxBytes = size_t{64} << 20;
// Long names are mostly data (URLs, descriptions used as keys), not field
// names, and would only pin memory for good.
constexpr size_t kMaxSharedLength = 256;
constexpr size_t kChunk = size_t{64} << 10;
constexpr size_t kCacheSlots = 256;

size_t StoredSize(size_t len) { return (sizeof(uint32_t) + len + 7) & ~size_t{7}; }

void WriteName(char* p, std::string_view name) {
  uint32_t n = static_cast<uint32_t>(name.size());
  std::memcpy(p, &n, sizeof n);
  if (n != 0) std::memcpy(p + sizeof n, name.data(), n);
}

// A multiply-fold hash in the style of wyhash: member names are short, and
// hashing each one with the library's general-purpose hash was a tenth of parsing.
uint64_t Mix(uint64_t a, uint64_t b) {
  __uint128_t r = static_cast<__uint128_t>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull);
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

size_t Hash(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    uint64_t h = Mix(a, b ^ n);
    for (size_t i = 8; i + 8 < n; i += 8) {
      uint64_t c;
      std::memcpy(&c, p + i, 8);
      h = Mix(h, c);
    }
    return h;
  }
  if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = (uint64_t{static_cast<unsigned char>(p[0])} << 16) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
        static_cast<unsigned char>(p[n - 1]);
  }
  return Mix(a ^ n, b);
}

// Open addressing under one mutex: the program has only a few threads, and
// each keeps a cache of recent names. A slot is a 32-bit tag (hash bits, never
// 0, which marks a free slot) beside the name's pointer, so a probe that
// misses touches the tags alone, not the names they stand for.
class Table {
 public:
  const char* Intern(std::string_view name, size_t hash) {
    std::lock_guard lock(mu_);
    if (tags_.empty()) Resize(1024);
    uint32_t tag = Tag(hash);
    size_t mask = tags_.size() - 1;
    size_t i = hash & mask;
    for (; tags_[i] != 0; i = (i + 1) & mask)
      if (tags_[i] == tag && NameView(names_[i]) == name) return names_[i];
    size_t need = StoredSize(name.size());
    if (count_ >= kMaxNames || bytes_ + need > kMaxBytes) return nullptr;
    char* p = Allocate(need);
    WriteName(p, name);
    tags_[i] = tag;
    names_[i] = p;
    if (++count_ * 2 > tags_.size()) Resize(tags_.size() * 2);
    return p;
  }

 private:
  static uint32_t Tag(size_t hash) { return static_cast<uint32_t>(hash >> 32) | 1; }

  // Names live in chunks that are never freed: every MapKey may point at them
  // until the process ends, including keys in static objects.
  char* Allocate(size_t n) {
    if (n > left_) {
      chunk_ = static_cast<char*>(std::malloc(kChunk));
      if (chunk_ == nullptr) throw std::bad_alloc();
      left_ = kChunk;
    }
    char* p = chunk_;
    chunk_ += n;
    left_ -= n;
    bytes_ += n;
    return p;
  }

  void Resize(size_t slots) {
    std::vector<const char*> old(slots, nullptr);
    old.swap(names_);
    tags_.assign(slots, 0);
    size_t mask = slots - 1;
    for (const char* p : old) {
      if (p == nullptr) continue;
      size_t hash = Hash(NameView(p));
      size_t i = hash & mask;
      while (tags_[i] != 0) i = (i + 1) & mask;
      tags_[i] = Tag(hash);
      names_[i] = p;
    }
  }

  std::mutex mu_;
  std::vector<uint32_t> tags_;
  std::vector<const char*> names_;
  size_t count_ = 0;
  size_t bytes_ = 0;
  char* chunk_ = nullptr;
  size_t left_ = 0;
};

Table& Names() {
  static Table* table = new Table;  // never destroyed: names outlive static destructors
  return *table;
}

// Shared names are immortal, so a thread may remember them without a lock.
struct Cache {
  size_t hash[kCacheSlots];
  const char* name[kCacheSlots];
};
thread_local Cache cache;

}  // namespace

const char* InternName(std::string_view name) {
  if (name.size() > kMaxSharedLength) return nullptr;
  size_t h = Hash(name);
  size_t slot = h % kCacheSlots;
  const char* p = cache.name[slot];
  if (p != nullptr && cache.hash[slot] == h && NameView(p) == name) return p;
  p = Names().Intern(name, h);
  if (p != nullptr) {
    cache.hash[slot] = h;
    cache.name[slot] = p;
  }
  return p;
}

const char* CopyName(std::string_view name) {
  if (name.size() > UINT32_MAX) throw std::length_error("map key too long");
  // malloc's alignment leaves the low bit free for the owned tag.
  char* p = static_cast<char*>(std::malloc(sizeof(uint32_t) + name.size()));
  if (p == nullptr) throw std::bad_alloc();
  WriteName(p, name);
  return p;
}

void FreeName(const char* p) noexcept { std::free(const_cast<char*>(p)); }

}  // namespace nv::doc::detail
