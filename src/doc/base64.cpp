/*
 * Turns bytes into base64 text and back, three bytes to four characters. One encoder serves both
 * alphabets, with padding as an option, while decoding accepts only the standard padded form,
 * through a table built at compile time. Decoding first drops line breaks but keeps each
 * character's original offset, so errors point into the text the caller passed.
 */
#include "doc/base64.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace nv::doc {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Characters outside the alphabet, '=' among them, map to -1. The index goes through unsigned char
// because a plain char may be negative.
constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}

constexpr std::array<int8_t, 256> kDecode = DecodeTable();

std::unexpected<Error> Illegal(size_t offset) {
  return Fail("illegal base64 data at input byte " + std::to_string(offset));
}

std::string Encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes fill the top of the group and the rest stays zero. For "fo" the
    // six-bit values are 25, 38 and 60, giving "Zm8" and, when padded, one '='.
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 2 ? 1 : 2, '=');
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return Encode(bytes, kAlphabet, true); }

std::string Base64URL(std::string_view bytes) { return Encode(bytes, kUrlAlphabet, false); }

Result<std::string> Base64Decode(std::string_view text) {
  // The significant characters with their offsets in the original text.
  std::vector<std::pair<char, size_t>> chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') chars.emplace_back(text[i], i);
  }
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t q = 0; q < chars.size(); q += 4) {
    uint32_t n = 0;
    int data = 0;  // significant characters in this quantum
    for (size_t k = 0; k < 4; ++k) {
      // A group cut short is reported at the end of the text: "Zm9" fails at byte 3.
      if (q + k >= chars.size()) return Illegal(text.size());
      auto [c, at] = chars[q + k];
      // The second test also guards the third: chars[q + 3] exists once this is known to be the
      // last group.
      if (c == '=') {
        // Padding is allowed only as the last one or two characters of the text.
        if (k < 2 || q + 4 != chars.size() || (k == 2 && chars[q + 3].first != '=')) return Illegal(at);
        break;
      }
      int8_t d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) return Illegal(at);
      n |= static_cast<uint32_t>(d) << (18 - 6 * k);
      ++data;
    }
    out += static_cast<char>((n >> 16) & 0xFF);
    // Two characters carry one byte, three carry two and four carry three. Spare low bits are not
    // checked, so "Zh==" decodes to "f" just as "Zg==" does.
    if (data > 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (data > 3) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace nv::doc
