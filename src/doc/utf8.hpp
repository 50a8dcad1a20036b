// UTF-8 decoding shared by the codecs. The rules are Go's utf8.DecodeRune:
// no overlong forms, no surrogates, nothing above U+10FFFF, and an invalid
// sequence counts as one bad byte (so each bad byte becomes one U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/visible_text.hpp"

namespace nv::doc::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t value;  // kReplacement for an invalid byte
  size_t size;     // bytes taken, at least 1
};

/// Decodes the rune at p (p < end). A non-ASCII byte that does not start a
/// valid sequence gives {kReplacement, 1}.
inline Rune Decode(const unsigned char* p, const unsigned char* end) noexcept {
  unsigned c = p[0];
  if (c < 0x80) return {c, 1};
  size_t left = static_cast<size_t>(end - p);
  auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    if (left >= 2 && cont(p[1])) return {((c & 0x1F) << 6) | (p[1] & 0x3F), 2};
  } else if (c >= 0xE0 && c <= 0xEF) {
    if (left >= 3 && cont(p[1]) && cont(p[2])) {
      // E0 needs A0..BF (no overlong form); ED needs 80..9F (no surrogates).
      bool ok = (c == 0xE0) ? p[1] >= 0xA0 : (c == 0xED) ? p[1] <= 0x9F : true;
      if (ok) return {((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
    }
  } else if (c >= 0xF0 && c <= 0xF4) {
    if (left >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3])) {
      // F0 needs 90..BF (no overlong form); F4 needs 80..8F (at most U+10FFFF).
      bool ok = (c == 0xF0) ? p[1] >= 0x90 : (c == 0xF4) ? p[1] <= 0x8F : true;
      if (ok)
        return {((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F), 4};
    }
  }
  return {kReplacement, 1};
}

/// True when `s` is entirely valid UTF-8.
inline bool Valid(std::string_view s) noexcept {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    Rune r = Decode(p, end);
    if (r.value == kReplacement && r.size == 1) return false;
    p += r.size;
  }
  return true;
}

inline void Append(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// The one sanitiser of text from elsewhere lives with the writers (io/visible_text.hpp).
using io::ControlSize;
using io::ReplaceControls;

}  // namespace nv::doc::utf8
