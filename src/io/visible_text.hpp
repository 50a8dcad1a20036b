// Text that others supplied (a server, a machine, a file) made safe to print
// on a terminal: the one sanitiser every such path goes through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nv::io {

/// Bytes of the control character at s[i], 0 when there is none: 1 for a C0
/// control or DEL, 2 for a C1 control (U+0080..U+009F, CSI among them).
inline size_t ControlSize(std::string_view s, size_t i) noexcept {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < s.size()) {
    auto next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0x80 && next < 0xA0) return 2;
  }
  return 0;
}

/// `text` with each control character not listed in `keep` replaced by a space
/// (a CR LF pair by one), so text from elsewhere can neither move the cursor,
/// change colours nor retitle the terminal it is printed on.
inline std::string ReplaceControls(std::string_view text, std::string_view keep = {}) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t control = ControlSize(text, i);
    if (control == 0 || (control == 1 && keep.find(text[i]) != std::string_view::npos)) {
      out.push_back(text[i++]);
      continue;
    }
    out.push_back(' ');
    bool crlf =
        text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && keep.find('\n') == std::string_view::npos;
    i += crlf ? 2 : control;
  }
  return out;
}

}  // namespace nv::io
