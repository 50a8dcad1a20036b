// How much room text takes on a terminal, and how many characters it holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace nv::output {

/// Columns one character takes: 2 for East Asian wide and fullwidth characters
/// (and emoji in those ranges), 0 for combining marks and other zero-width
/// characters and for control characters, 1 otherwise.
int CharWidth(char32_t c);

/// Columns `s` takes: characters by CharWidth, ANSI escape sequences 0, each
/// byte that is not valid UTF-8 1.
size_t DisplayWidth(std::string_view s);

/// Bytes of the ANSI escape sequence that starts at s[i] (an ESC): a CSI
/// sequence such as a colour, an OSC sequence such as a hyperlink, or ESC and
/// one more character. An unfinished sequence runs to the end of `s`.
size_t EscapeLength(std::string_view s, size_t i);

/// Unicode characters in `s`; each byte that is not valid UTF-8 counts as one.
size_t CharCount(std::string_view s);

namespace width_data {
struct Range {
  char32_t first, last;
};
extern const Range kZeroWidth[];
extern const size_t kZeroWidthCount;
extern const Range kWide[];
extern const size_t kWideCount;
}  // namespace width_data

}  // namespace nv::output
