// Eight bytes at a time over text that needs no work: most JSON strings are
// plain ASCII, and the byte-by-byte loops were the top of the profile.
#pragma once

#include <cstdint>
#include <cstring>

namespace nv::doc::swar {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t Load(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

/// Non-zero when some byte of x equals b (exact as a yes/no answer).
inline uint64_t HasByte(uint64_t x, unsigned char b) {
  uint64_t v = x ^ (kOnes * b);
  return (v - kOnes) & ~v & kHighs;
}

/// Non-zero when some byte of x is below 0x20 or at least 0x80.
inline uint64_t HasControlOrHigh(uint64_t x) { return ((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs); }

/// The first of the 8-byte blocks from p on that holds a byte a JSON string
/// cannot carry as is ('"', '\', control, non-ASCII; with `html` also <, >, &),
/// or the last position with fewer than 8 bytes left; callers finish byte-wise.
inline const unsigned char* SkipPlain(const unsigned char* p, const unsigned char* end, bool html) {
  while (end - p >= 8) {
    uint64_t x = Load(p);
    uint64_t special = HasControlOrHigh(x) | HasByte(x, '"') | HasByte(x, '\\');
    if (html) special |= HasByte(x, '<') | HasByte(x, '>') | HasByte(x, '&');
    if (special != 0) break;
    p += 8;
  }
  return p;
}

}  // namespace nv::doc::swar
