/*
 * Lays out document values or ready-made strings as aligned text columns. `TableText` picks the
 * form: a list of records becomes one row each, a map becomes key and value rows, and anything
 * else a single cell. The tables all go through `TableLayout`, which collects cells row by row,
 * tracks the widest cell of each column, and pads only in `Render`, once the widths are final.
 */
#include "output/table.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "output/table_cell.hpp"
#include "output/table_width.hpp"

namespace nv::output {

namespace {

// Compared by exact name and applied to the members of a record or of a single object; values
// nested inside a cell are not filtered by this list.
constexpr std::string_view kHiddenColumns[] = {
    "certificate_ca",
    "kubeconfig",
    "version_current",
    "updated_at",
    "endpoint_public",
    "networking",
    "features",
    "closed_at",
    "category",
    "date_updated",
    "api_server",
    "auth_server",
    "observability_server",
};
// Array order is display order: these come first when present, and the remaining names follow
// alphabetically.
constexpr std::string_view kPreferredColumns[] = {"id", "name", "status"};
constexpr std::string_view kColumnGap = "  ";

// Cells of a whole table in one buffer: a table of 100,000 records would
// otherwise cost a million small strings.
class TableLayout {
 public:
  // The column count is fixed here, and cells must then arrive left to right, row after row, since
  // a cell's position alone decides its column.
  explicit TableLayout(size_t columns) : widths_(columns, 0) {}

  size_t columns() const { return widths_.size(); }

  /// Appends a cell whose text the caller has already made safe.
  void Cell(std::string_view text) {
    size_t off = text_.size();
    text_.append(text);
    Close(off);
  }
  /// Appends the cell text of a value (nullptr: an empty cell).
  void ValueCell(const doc::Value* v) {
    size_t off = text_.size();
    if (v != nullptr) AppendCellText(text_, *v);
    Close(off);
  }
  /// Appends a caller's cell text: colours kept, control characters made spaces.
  void CleanCell(std::string_view text) {
    size_t off = text_.size();
    AppendCleanText(text_, text, 0, true);
    Close(off);
  }

  std::string Render() const {
    std::string out;
    const size_t cols = columns();
    if (cols == 0) return out;
    out.reserve(text_.size() + cells_.size() * 4);
    // Only complete rows are rendered; cells of an unfinished last row would be left out.
    for (size_t r = 0; r + cols <= cells_.size(); r += cols) {
      size_t line_start = out.size();
      for (size_t j = 0; j < cols; ++j) {
        const CellRef& c = cells_[r + j];
        out.append(text_, c.off, c.len);
        if (j + 1 < cols) {
          // Padding is counted in display columns, not bytes. `Close` raised the column's width to
          // at least this cell's, so the subtraction cannot wrap below zero.
          out.append(widths_[j] - c.width, ' ');
          out.append(kColumnGap);
        }
      }
      while (out.size() > line_start && out.back() == ' ') out.pop_back();
      out.push_back('\n');
    }
    return out;
  }

 private:
  // Stores offsets instead of views because `text_` may reallocate as it grows.
  struct CellRef {
    size_t off;
    size_t len;
    size_t width;
  };

  void Close(size_t off) {
    std::string_view text(text_.data() + off, text_.size() - off);
    size_t width = DisplayWidth(text);
    // With three columns, the eighth cell finds seven before it, and 7 % 3 puts it in column 1,
    // the second. The count must not be zero, so a layout without columns must receive no cells.
    size_t col = cells_.size() % columns();
    widths_[col] = std::max(widths_[col], width);
    cells_.push_back(CellRef{off, text.size(), width});
  }

  std::string text_;
  std::vector<CellRef> cells_;
  std::vector<size_t> widths_;
};

// A member name as a record table shows it: unchanged, but unable to break the line.
std::string SafeName(std::string_view name) {
  std::string out;
  AppendCleanText(out, name, 0, false);
  return out;
}

// Fallback for a list in which at least one element is not a map.
std::string OneCellPerLine(const doc::List& list) {
  std::string out;
  for (const auto& v : list) {
    AppendCellText(out, v);
    out.push_back('\n');
  }
  return out;
}

}  // namespace

bool IsHiddenTableColumn(std::string_view name) {
  for (auto h : kHiddenColumns)
    if (name == h) return true;
  return false;
}

std::vector<std::string> orderTableColumns(std::vector<std::string> names) {
  // Sorting serves three purposes: `std::unique` drops only adjacent duplicates, the binary search
  // needs order, and the remaining names come out alphabetical. So `zone, status, id, id` becomes
  // `id, status, zone`.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> ordered;
  ordered.reserve(names.size());
  for (auto p : kPreferredColumns)
    if (std::binary_search(names.begin(), names.end(), p, std::less<>())) ordered.emplace_back(p);
  for (auto& n : names) {
    bool preferred = false;
    for (auto p : kPreferredColumns) preferred = preferred || n == p;
    if (!preferred) ordered.push_back(std::move(n));
  }
  return ordered;
}

// Works in two passes: the first collects the visible member names of all records, the second
// fills one row per record. Records may differ in their members.
std::string formatTableList(const doc::List& list) {
  if (list.empty()) return "No results.\n";
  for (const auto& v : list)
    if (!v.is_map()) return OneCellPerLine(list);

  // Column of each member name; hidden names map to kSkip so they are judged once.
  constexpr size_t kSkip = SIZE_MAX;
  // The keys are views into the list's own member names, which outlive this map.
  std::unordered_map<std::string_view, size_t> column;
  std::vector<std::string> names;
  for (const auto& v : list) {
    for (const auto& m : v.as_map()) {
      auto [it, added] = column.try_emplace(m.key.view(), kSkip);
      if (added && !IsHiddenTableColumn(it->first)) {
        // Any value other than `kSkip` will do here; the real column is known only after ordering.
        it->second = 0;
        names.emplace_back(it->first);
      }
    }
  }
  std::vector<std::string> ordered = orderTableColumns(std::move(names));
  // Each name is already a key, so this only updates entries and never stores a view into
  // `ordered`.
  for (size_t j = 0; j < ordered.size(); ++j) column[ordered[j]] = j;

  TableLayout table(ordered.size());
  for (const auto& name : ordered) table.Cell(TableHeader(name));
  std::vector<const doc::Value*> row(ordered.size());
  for (const auto& v : list) {
    // The row is reused, so it is cleared first; a member the record lacks then becomes an empty
    // cell instead of the previous record's value.
    std::fill(row.begin(), row.end(), nullptr);
    for (const auto& m : v.as_map()) {
      size_t j = column.find(m.key.view())->second;
      if (j != kSkip) row[j] = &m.value;
    }
    for (const doc::Value* cell : row) table.ValueCell(cell);
  }
  return table.Render();
}

std::string formatTableObject(const doc::Map& map) {
  std::unordered_map<std::string_view, const doc::Value*> members;
  std::vector<std::string> names;
  for (const auto& m : map) {
    if (IsHiddenTableColumn(m.key.view())) continue;
    // If a name repeats, its first value is kept and it is listed once.
    if (members.try_emplace(m.key.view(), &m.value).second) names.emplace_back(m.key.view());
  }
  TableLayout table(2);
  table.Cell("KEY");
  table.Cell("VALUE");
  for (const auto& name : orderTableColumns(std::move(names))) {
    table.Cell(SafeName(name));
    table.ValueCell(members[name]);
  }
  return table.Render();
}

std::string TableText(const doc::Value& value) {
  std::string text;
  if (value.is_map()) {
    const doc::Value* list = nullptr;
    // "items" is tried before "data". A member that is not a list is passed over, while an empty
    // list is accepted and prints "No results.".
    for (std::string_view key : {"items", "data"}) {
      const doc::Value* v = value.find(key);
      if (v != nullptr && v->is_list()) {
        list = v;
        break;
      }
    }
    text = list != nullptr ? formatTableList(list->as_list()) : formatTableObject(value.as_map());
  } else if (value.is_list()) {
    text = formatTableList(value.as_list());
  } else {
    text = formatTableCell(value);
    text.push_back('\n');
    return text;
  }
  TrimLineEndsInPlace(text);
  return text;
}

std::string RenderTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  size_t cols = headers.size();
  // The widest row sets the column count. Shorter rows and a shorter header are filled with empty
  // cells, because a missing one would shift everything after it.
  for (const auto& r : rows) cols = std::max(cols, r.size());
  TableLayout table(cols);
  // Without headers no header line is printed at all.
  if (!headers.empty())
    for (size_t j = 0; j < cols; ++j) table.Cell(j < headers.size() ? TableHeader(headers[j]) : std::string());
  for (const auto& r : rows)
    for (size_t j = 0; j < cols; ++j) table.CleanCell(j < r.size() ? std::string_view(r[j]) : std::string_view());
  return table.Render();
}

std::string RenderRecord(const std::vector<std::string>& headers, const std::vector<std::string>& values, int width) {
  std::string wide = RenderTable(headers, {values});
  // A width of zero or less means no limit. Otherwise a record whose longest line does not fit is
  // turned on its side, with one header and value pair per row.
  if (width <= 0 || longestLine(wide) <= static_cast<size_t>(width)) return wide;
  std::vector<std::vector<std::string>> rows;
  rows.reserve(headers.size());
  for (size_t i = 0; i < headers.size(); ++i)
    rows.push_back({headers[i], i < values.size() ? values[i] : std::string()});
  return RenderTable({}, rows);
}

}  // namespace nv::output
