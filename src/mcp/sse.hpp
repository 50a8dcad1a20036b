// The part of a Server-Sent Events stream the bridge forwards: the text of the
// last "data: " line. The API answers a request with its progress
// notifications first and the result last, and a stdio client expects exactly
// one line per answer, so everything before the last data line is dropped.
#pragma once

#include <optional>
#include <string_view>

namespace nv::mcp {

/// The text after "data: " of the last data line of `body`. Only lines ended
/// by a line feed count; each is trimmed of white space at both ends first.
/// "data:" without the blank, event names, ids and comments are passed over.
std::optional<std::string_view> LastDataLine(std::string_view body);

/// `s` without leading and trailing white space: ASCII space, tab, line feed,
/// vertical tab, form feed, carriage return and the Unicode spaces (U+0085,
/// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view TrimSpace(std::string_view s);

}  // namespace nv::mcp
