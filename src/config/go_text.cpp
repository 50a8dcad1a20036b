/*
 * Scans and rewrites text byte by byte for the settings code. SpaceLen and SpaceLenBefore
 * recognise a single white-space character looking forwards or backwards and return its byte
 * length, so that TrimSpace and SplitFields can step over it. The case helpers change ASCII
 * letters alone and let other bytes of UTF-8 text pass through. No state is kept between calls,
 * and TrimSpace returns a view into its argument, which must outlive the result.
 */
#include "config/go_text.hpp"

namespace nv::config {

namespace {
unsigned char At(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The non-ASCII members of unicode.White_Space, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};
}  // namespace

size_t SpaceLen(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = At(s, i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // The table's entries start with bytes from 0xC2 (U+0085) to 0xE3 (U+3000), so other lead bytes
  // skip the search.
  if (c < 0xC2 || c > 0xE3) return 0;
  std::string_view rest = s.substr(i);
  for (std::string_view w : kWideSpaces) {
    if (rest.starts_with(w)) return w.size();
  }
  return 0;
}

size_t SpaceLenBefore(std::string_view s, size_t end) {
  if (end == 0) return 0;
  unsigned char c = At(s, end - 1);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  std::string_view head = s.substr(0, end);
  for (std::string_view w : kWideSpaces) {
    if (head.ends_with(w)) return w.size();
  }
  return 0;
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (size_t n = SpaceLen(s, b)) b += n;
  size_t e = s.size();
  while (e > b) {
    size_t n = SpaceLenBefore(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::vector<std::string> SplitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (size_t n = SpaceLen(s, i)) i += n;
    if (i >= s.size()) break;
    // The word grows byte by byte. UTF-8 continuation bytes lie below 0xC2, so SpaceLen cannot
    // find a space inside a character.
    size_t start = i;
    while (i < s.size() && SpaceLen(s, i) == 0) ++i;
    out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool HasUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  // The search resumes behind the match in `s`, so inserted text is not scanned again: "aaa" with
  // "aa" replaced by "b" gives "ba".
  for (size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, start)) {
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace nv::config
