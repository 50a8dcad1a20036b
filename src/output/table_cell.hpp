// Cell text helpers shared by the table files; they append to a buffer so a
// large table is built without a string per cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "doc/value.hpp"

namespace nv::output {

inline constexpr size_t kMaxCellChars = 48;

/// Appends the cell text of `v` (see formatTableCell).
void AppendCellText(std::string& out, const doc::Value& v);

/// Appends `text` with line breaks ("\r\n" counts as one) and other control
/// characters (C0, DEL, C1) turned into spaces. With `max_chars` > 0, a text of
/// more than that many characters is cut to max_chars - 1 and "…". With
/// `keep_escapes`, ANSI escape sequences are kept (they colour a cell but do
/// not move the cursor).
void AppendCleanText(std::string& out, std::string_view text, size_t max_chars, bool keep_escapes);

/// Removes the spaces at the end of every line of `text`, in place.
void TrimLineEndsInPlace(std::string& text);

}  // namespace nv::output
