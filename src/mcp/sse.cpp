#include "mcp/sse.hpp"

#include <array>

namespace nv::mcp {

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The multi-byte white space characters in UTF-8. Their first bytes are never
// continuation bytes, so a match at either end of a string is unambiguous.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

size_t WideSpacePrefix(std::string_view s) {
  for (std::string_view w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

size_t WideSpaceSuffix(std::string_view s) {
  for (std::string_view w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    if (IsAsciiSpace(s.front())) {
      s.remove_prefix(1);
    } else if (size_t n = static_cast<unsigned char>(s.front()) >= 0xC2 ? WideSpacePrefix(s) : 0) {
      s.remove_prefix(n);
    } else {
      break;
    }
  }
  while (!s.empty()) {
    if (IsAsciiSpace(s.back())) {
      s.remove_suffix(1);
    } else if (size_t n = static_cast<unsigned char>(s.back()) >= 0x80 ? WideSpaceSuffix(s) : 0) {
      s.remove_suffix(n);
    } else {
      break;
    }
  }
  return s;
}

std::optional<std::string_view> LastDataLine(std::string_view body) {
  constexpr std::string_view kData = "data: ";
  std::optional<std::string_view> last;
  while (!body.empty()) {
    // The stream may end without a line feed after its last line: that line still counts.
    size_t nl = body.find('\n');
    std::string_view line = TrimSpace(body.substr(0, nl));
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    if (line.starts_with(kData)) last = line.substr(kData.size());
  }
  return last;
}

}  // namespace nv::mcp
