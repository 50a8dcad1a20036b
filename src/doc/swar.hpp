// Eight bytes at a time over text that needs no work: most JSON strings are
// plain ASCII, and the byte-by-byte loops were the top of the profile.
#pragma once

#include <emmintrin.h>  // SSE2, part of every x86-64 processor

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

/// The first byte from p on that ends a plain run inside a JSON string: '"',
/// '\', a control character, and with `high` any byte of 0x80 or more (which
/// needs UTF-8 checking when the string is kept). `end` when there is none.
/// Sixteen bytes per step: strings are most of an answer's bytes.
inline const unsigned char* FindStringStop(const unsigned char* p, const unsigned char* end, bool high) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x));  // x <= 0x1F, unsigned
    int mask = _mm_movemask_epi8(stop);
    if (high) mask |= _mm_movemask_epi8(x);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  for (; p < end; ++p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20 || (high && c >= 0x80)) return p;
  }
  return end;
}

}  // namespace nv::doc::swar
