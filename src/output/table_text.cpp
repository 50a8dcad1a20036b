// Texts inside a table: cell texts, their cutting and cleaning, header
// conversion, and the line tools the add-node summary uses.
#include <algorithm>
#include <charconv>

#include "doc/json.hpp"
#include "doc/utf8.hpp"
#include "output/table.hpp"
#include "output/table_cell.hpp"
#include "output/table_width.hpp"

namespace nv::output {

namespace {

constexpr std::string_view kEllipsis = "…";

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

bool IsSgr(std::string_view s, size_t i, size_t len) { return len >= 3 && s[i + 1] == '[' && s[i + len - 1] == 'm'; }

// Upper case of the letters a header is likely to hold: ASCII, Latin-1,
// Greek and Cyrillic. Member names of the API are ASCII; the rest is courtesy.
char32_t Upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c == 0xB5) return 0x39C;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

std::string UpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(Upper(*p)));
      ++p;
      continue;
    }
    doc::utf8::Rune r = doc::utf8::Decode(p, end);
    if (r.size == 1)
      out.push_back(static_cast<char>(*p));  // a stray byte stays as it is
    else
      doc::utf8::Append(out, Upper(r.value));
    p += r.size;
  }
  return out;
}

}  // namespace

void AppendCleanText(std::string& out, std::string_view text, size_t max_chars, bool keep_escapes) {
  auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t chars = 0;
  size_t cut_at = out.size();  // where the text is cut when it turns out too long
  size_t i = 0;
  while (i < n) {
    if (max_chars > 0) {
      if (chars == max_chars - 1) cut_at = out.size();
      if (chars == max_chars) {  // one more character follows: too long
        out.resize(cut_at);
        out.append(kEllipsis);
        return;
      }
    }
    unsigned char c = s[i];
    if (IsPrintableAscii(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == 0x1b && keep_escapes && IsSgr(text, i, EscapeLength(text, i))) {
      size_t len = EscapeLength(text, i);
      out.append(text.substr(i, len));
      i += len;
      continue;  // colours take no room and are no characters
    } else if (size_t control = doc::utf8::ControlSize(text, i); control > 0) {
      // A line break, tab, carriage return or any other control character
      // would move the cursor and tear the table apart.
      out.push_back(' ');
      i += (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : control;
    } else {
      doc::utf8::Rune r = doc::utf8::Decode(s + i, s + n);
      out.append(text.substr(i, r.size));
      i += r.size;
    }
    ++chars;
  }
}

void AppendCellText(std::string& out, const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Null: return;
    case doc::Kind::Map: out.append("{…}"); return;
    case doc::Kind::List:
      out.push_back('[');
      out.append(std::to_string(v.size()));
      out.append(" items]");
      return;
    case doc::Kind::Bool: out.append(v.as_bool() ? "true" : "false"); return;
    case doc::Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, r.ptr);
      return;
    }
    case doc::Kind::Double: {
      std::string num;
      doc::AppendShortNumber(num, v.as_double());
      AppendCleanText(out, num, kMaxCellChars, false);
      return;
    }
    case doc::Kind::String:
    case doc::Kind::Number: AppendCleanText(out, v.as_string(), kMaxCellChars, false); return;
  }
}

std::string formatTableCell(const doc::Value& value) {
  std::string out;
  AppendCellText(out, value);
  return out;
}

std::string truncateCell(std::string_view text) {
  std::string out;
  AppendCleanText(out, text, kMaxCellChars, false);
  return out;
}

std::string TableHeader(std::string_view name) {
  std::string rs;
  AppendCleanText(rs, name, 0, false);
  const std::string orig = rs;
  auto num_or_space = [](char c) { return (c >= '0' && c <= '9') || c == ' '; };
  for (size_t i = 0; i < rs.size(); ++i) {
    if (rs[i] == '_') {
      rs[i] = ' ';
    } else if (rs[i] == '.') {
      // A dot between digits (or spaces) is a version or a decimal point and
      // stays. The left neighbour is seen as already converted, the right one
      // as it was.
      bool left_ok = i == 0 || num_or_space(rs[i - 1]);
      bool right_ok = i + 1 == rs.size() || num_or_space(orig[i + 1]);
      if (!left_ok || !right_ok) rs[i] = ' ';
    }
  }
  size_t b = rs.find_first_not_of(' ');
  if (b == std::string::npos) return " ";
  size_t e = rs.find_last_not_of(' ');
  return UpperCase(std::string_view(rs).substr(b, e - b + 1));
}

size_t longestLine(std::string_view text) {
  size_t longest = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    longest = std::max(longest, DisplayWidth(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return longest;
}

void TrimLineEndsInPlace(std::string& text) {
  size_t w = 0;
  size_t line_start = 0;
  for (size_t r = 0; r < text.size(); ++r) {
    char c = text[r];
    if (c == '\n') {
      while (w > line_start && text[w - 1] == ' ') --w;
      text[w++] = '\n';
      line_start = w;
    } else {
      text[w++] = c;
    }
  }
  while (w > line_start && text[w - 1] == ' ') --w;
  text.resize(w);
}

std::string trimLineEnds(std::string_view text) {
  std::string out(text);
  TrimLineEndsInPlace(out);
  return out;
}

}  // namespace nv::output
