/*
 * Measures text for aligning columns: it steps through the bytes, skips escape sequences whole,
 * decodes UTF-8 and looks characters up in range tables for a width of 0, 1 or 2. Counting
 * characters is separate and gives escape sequences no special treatment.
 */
#include "output/table_width.hpp"

#include <algorithm>

#include "doc/utf8.hpp"

namespace nv::output {

namespace {

bool InRanges(char32_t c, const width_data::Range* ranges, size_t n) {
  const width_data::Range* end = ranges + n;
  // The ranges must be sorted by first and not overlap: the search finds the first range that
  // starts after c, so only the one before it can hold c.
  const width_data::Range* it =
      std::upper_bound(ranges, end, c, [](char32_t v, const width_data::Range& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

}  // namespace

size_t EscapeLength(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j >= s.size()) return 1;
  if (s[j] == '[') {
    ++j;
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F) ++j;
    // A byte that cannot end the sequence is left out of the length, so the caller reads it as
    // text.
    if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x40 && static_cast<unsigned char>(s[j]) <= 0x7E) ++j;
    return j - i;
  }
  if (s[j] == ']') {
    for (++j; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
    }
    return j - i;
  }
  return 2;
}

int CharWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c < 0x300) return 1;
  if (InRanges(c, width_data::kZeroWidth, width_data::kZeroWidthCount)) return 0;
  if (c >= 0x1100 && InRanges(c, width_data::kWide, width_data::kWideCount)) return 2;
  return 1;
}

size_t DisplayWidth(std::string_view s) {
  size_t width = 0;
  size_t i = 0;
  auto* base = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = base[i];
    if (c >= 0x20 && c < 0x7F) {  // the common case: printable ASCII
      ++width;
      ++i;
    } else if (c == 0x1b) {
      i += EscapeLength(s, i);
    } else if (c < 0x80) {
      ++i;  // other control characters do not move the cursor forward
    } else {
      doc::utf8::Rune r = doc::utf8::Decode(base + i, base + s.size());
      // A byte of 0x80 or more that decodes to size 1 is not valid UTF-8, so its value is not
      // looked up.
      width += (r.size == 1) ? 1 : static_cast<size_t>(CharWidth(r.value));
      i += r.size;
    }
  }
  return width;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    p += (*p < 0x80) ? 1 : doc::utf8::Decode(p, end).size;
    ++n;
  }
  return n;
}

}  // namespace nv::output
