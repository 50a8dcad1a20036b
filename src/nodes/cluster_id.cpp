/*
 * Recognises a UUID by its length first and its characters second: each accepted length stands for
 * one layout, and the two longer forms are cut down to the 36-character one.
 */
#include "nodes/cluster_id.hpp"

#include "io/ascii.hpp"

namespace nv::nodes {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllHex(std::string_view s) {
  for (char c : s)
    if (!IsHex(c)) return false;
  return true;
}

bool Hyphenated(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? s[i] != '-' : !IsHex(s[i])) return false;
  }
  return true;
}

}  // namespace

bool isUUID(std::string_view text) {
  switch (text.size()) {
    case 32: return AllHex(text);
    case 36: return Hyphenated(text);
    // The length is already known to be 38, so both braces and the 36 characters between them
    // exist.
    case 38: return text.front() == '{' && text.back() == '}' && Hyphenated(text.substr(1, 36));
    case 45: return io::EqualFold(text.substr(0, 9), "urn:uuid:") && Hyphenated(text.substr(9));
    default: return false;
  }
}

}  // namespace nv::nodes
