// Small text helpers that behave like Go's strings package where settings
// values and config files meet them (white space as unicode.IsSpace sees it,
// ASCII case folding for keys).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nv::config {

/// Byte length of the white-space character (unicode.IsSpace) starting at s[i], or 0.
size_t SpaceLen(std::string_view s, size_t i);
/// Byte length of the white-space character ending at s[end - 1], or 0.
size_t SpaceLenBefore(std::string_view s, size_t end);
/// strings.TrimSpace.
std::string_view TrimSpace(std::string_view s);
/// strings.Fields: the words between runs of white space.
std::vector<std::string> SplitFields(std::string_view s);
/// Keys fold ASCII letters only, so a key never changes length when lower-cased.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool HasUpper(std::string_view s);
/// strings.ReplaceAll (a non-empty `from`).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace nv::config
