// The table form: a compact view of results for people at a terminal, not
// for parsing. No borders; columns two spaces apart, left-aligned, padded to
// the widest display width of the column; trailing spaces removed; every line
// ends with a line break.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"

namespace nv::output {

/// The table text of a result: a map's "items" (else "data") list as a list
/// table, another map as a KEY/VALUE table, a list as a list table, a scalar as
/// its cell text and a line break. Trailing spaces are removed from every line.
std::string TableText(const doc::Value& value);

/// One row per element, one column per member (hidden members left out, in
/// column order); "No results.\n" for an empty list; one cell text per line,
/// without header, when an element is not a map.
std::string formatTableList(const doc::List& list);

/// KEY/VALUE table of a map's members that are not hidden, in column order.
std::string formatTableObject(const doc::Map& map);

/// Text of one cell: "" for null, "{…}" for a map, "[N items]" for a list,
/// else the value's plain text cut by truncateCell.
std::string formatTableCell(const doc::Value& value);

/// Line breaks (and, so a cell cannot move the cursor, every other control
/// character) become spaces; more than 48 characters are cut to 47 and "…".
std::string truncateCell(std::string_view text);

/// "id", "name", "status" first when present, then the other names in
/// ascending byte order; duplicates appear once.
std::vector<std::string> orderTableColumns(std::vector<std::string> names);

/// A table of the given cells under the given headers (no header row when
/// `headers` is empty). Headers are converted for display; short rows are
/// padded with empty cells.
std::string RenderTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

/// A one-row table, or, when its longest line is wider than `width` (> 0),
/// one line per header with its value beside it.
std::string RenderRecord(const std::vector<std::string>& headers, const std::vector<std::string>& values, int width);

/// Columns taken by the widest line of `text`.
size_t longestLine(std::string_view text);

/// `text` with trailing spaces removed from every line; line breaks kept.
std::string trimLineEnds(std::string_view text);

/// A member name as a column header: "_" and most "." become spaces, surrounding
/// spaces go, the rest is upper-cased ("created_at" → "CREATED AT", "v1.2" → "V1.2").
std::string TableHeader(std::string_view name);

/// Members that never appear in a table.
bool IsHiddenTableColumn(std::string_view name);

}  // namespace nv::output
